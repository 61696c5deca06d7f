// Reading the proxy settings of the environment as curl does: which variable
// wins, the proxy address and its credentials, unsupported proxies and the
// hosts that bypass the proxy.
#include "update/net/ProxySettings.h"

#include <QMap>
#include <gtest/gtest.h>

namespace {

using Environment = QMap<QByteArray, QByteArray>;

ProxySettings::Route
RouteIn(const Environment& environment, const QByteArray& host,
        ProxySettings::ServerScheme scheme = ProxySettings::ServerScheme::Http) {
    const ProxySettings settings = ProxySettings::FromEnvironment(
        [&](const char* name) -> std::optional<QByteArray> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional(found.value());
        },
        scheme);
    return settings.RouteFor(host, 8080);
}

TEST(ProxySettingsTest, ProxyAddressCredentialsAndProblems) {
    const struct {
        Environment environment;
        QByteArray host; // where to connect; empty with a problem
        int port;
        QByteArray authorization;
        const char* problem = "";
    } cases[] = {
        {{}, "updates.example", 8080, {}},
        {{{"http_proxy", "http://proxy.lan:3128"}}, "proxy.lan", 3128, {}},
        {{{"http_proxy", " proxy.lan "}}, "proxy.lan", 1080, {}},
        {{{"HTTP_PROXY", "proxy.lan:1"}}, "proxy.lan", 1, {}},
        {{{"http_proxy", "lower:1"}, {"HTTP_PROXY", "upper:2"}}, "lower", 1, {}},
        {{{"http_proxy", ""}, {"HTTP_PROXY", "upper:2"}}, "updates.example", 8080, {}},
        {{{"http_proxy", "HTTP://Proxy.lan:8000/path?q#f"}}, "Proxy.lan", 8000, {}},
        {{{"http_proxy", "[::1]:3128"}}, "::1", 3128, {}},
        {{{"http_proxy", "http://us%40er:p%3Ass@proxy.lan:3128"}},
         "proxy.lan",
         3128,
         "Basic " + QByteArray("us@er:p:ss").toBase64()},
        {{{"http_proxy", "http://user@proxy.lan"}},
         "proxy.lan",
         1080,
         "Basic " + QByteArray("user:").toBase64()},
        {{{"http_proxy", "user:p@ss@proxy.lan"}},
         "proxy.lan",
         1080,
         "Basic " + QByteArray("user:p@ss").toBase64()},
        {{{"http_proxy", "socks5://proxy.lan"}},
         {},
         0,
         {},
         "The proxy in http_proxy uses socks5://, which KORU does not support (only http:// "
         "proxies)."},
        {{{"HTTP_PROXY", "HTTPS://user:secret@proxy.lan"}},
         {},
         0,
         {},
         "The proxy in HTTP_PROXY uses https://, which KORU does not support (only http:// "
         "proxies)."},
        {{{"http_proxy", "http://"}}, {}, 0, {}, "The proxy in http_proxy names no host."},
        {{{"http_proxy", "user:pw@:3128"}}, {}, 0, {}, "The proxy in http_proxy names no host."},
        {{{"http_proxy", "[::1"}}, {}, 0, {}, "The proxy in http_proxy names no host."},
        {{{"http_proxy", "proxy.lan:0"}}, {}, 0, {}, "The proxy in http_proxy has no valid port."},
        {{{"http_proxy", "proxy.lan:65536"}},
         {},
         0,
         {},
         "The proxy in http_proxy has no valid port."},
        {{{"http_proxy", "proxy.lan:"}}, {}, 0, {}, "The proxy in http_proxy has no valid port."},
        {{{"http_proxy", "proxy.lan:+80"}},
         {},
         0,
         {},
         "The proxy in http_proxy has no valid port."},
        {{{"http_proxy", "socks5://proxy.lan"}, {"no_proxy", "*"}}, "updates.example", 8080, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment.isEmpty() ? "none" : c.environment.first().constData());
        const ProxySettings::Route route = RouteIn(c.environment, "updates.example");
        EXPECT_EQ(route.problem, QByteArray(c.problem));
        EXPECT_EQ(route.viaProxy, *c.problem == 0 && c.host != "updates.example");
        EXPECT_EQ(route.host, c.host);
        EXPECT_EQ(route.port, c.port);
        EXPECT_EQ(route.authorization, c.authorization);
    }
}

TEST(ProxySettingsTest, NoProxyMatchesHostsAndDomainSuffixes) {
    const struct {
        Environment noProxy;
        QByteArray host;
        bool direct;
    } cases[] = {
        {{{"no_proxy", "*"}}, "anything.example", true},
        {{{"no_proxy", " * "}}, "anything.example", true},
        {{{"no_proxy", "*,other"}}, "anything.example", false},
        {{{"no_proxy", "example.com"}}, "example.com", true},
        {{{"no_proxy", "example.com"}}, "a.b.Example.COM", true},
        {{{"no_proxy", "example.com"}}, "example.com.", true},
        {{{"no_proxy", "example.com"}}, "badexample.com", false},
        {{{"no_proxy", "a.example.com"}}, "example.com", false},
        {{{"no_proxy", ".example.com"}}, "example.com", true},
        {{{"no_proxy", "*.example.com"}}, "a.example.com", true},
        {{{"no_proxy", " other , Example.com:8080 ,"}}, "example.com", true},
        {{{"no_proxy", "other, ,"}}, "example.com", false},
        {{{"no_proxy", "127.0.0.1"}}, "127.0.0.1", true},
        {{{"no_proxy", "0.0.1"}}, "127.0.0.1", false},
        {{{"no_proxy", "[::1]:80"}}, "::1", true},
        {{{"no_proxy", "::1"}}, "[::1]", true},
        {{{"NO_PROXY", "example.com"}}, "example.com", true},
        {{{"no_proxy", ""}, {"NO_PROXY", "example.com"}}, "example.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.noProxy.first() + " / " + c.host).constData());
        Environment environment = c.noProxy;
        environment.insert("http_proxy", "proxy.lan:3128");
        const ProxySettings::Route route = RouteIn(environment, c.host);
        EXPECT_EQ(route.viaProxy, !c.direct);
        EXPECT_EQ(route.host, c.direct ? c.host : QByteArray("proxy.lan"));
    }
}

// An https server goes through https_proxy only, as with curl; no_proxy holds for both.
TEST(ProxySettingsTest, HttpsServersUseHttpsProxy) {
    using Scheme = ProxySettings::ServerScheme;
    const struct {
        const char* name;
        Environment environment;
        Scheme scheme;
        QByteArray route; // "host:port", or the problem
    } rows[] = {
        {"HttpServer", {{"http_proxy", "h:1"}, {"https_proxy", "s:2"}}, Scheme::Http, "h:1"},
        {"HttpsServer", {{"http_proxy", "h:1"}, {"https_proxy", "s:2"}}, Scheme::Https, "s:2"},
        {"OnlyHttpProxy", {{"http_proxy", "h:1"}}, Scheme::Https, "updates.example:8080"},
        {"Bypassed",
         {{"https_proxy", "s:2"}, {"no_proxy", "updates.example"}},
         Scheme::Https,
         "updates.example:8080"},
        {"Unsupported",
         {{"https_proxy", "socks5://s"}},
         Scheme::Https,
         "The proxy in https_proxy uses socks5://, which KORU does not support (only http:// "
         "proxies)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ProxySettings::Route route = RouteIn(row.environment, "updates.example", row.scheme);
        EXPECT_EQ(route.problem.isEmpty() ? route.host + ':' + QByteArray::number(route.port)
                                          : route.problem,
                  row.route);
    }
}

} // namespace
