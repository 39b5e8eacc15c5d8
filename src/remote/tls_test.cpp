// The coordinator with a certificate: wss and https, made with `openssl req`.
#include <utility>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "remote/remote.h"
#include "remote/testing/ws_client.h"

namespace orb::remote {
namespace {

using testing::WsClient;
using testing::WssClient;
namespace ssl = boost::asio::ssl;
namespace fs = std::filesystem;

class TlsTest : public ::testing::Test {
protected:
    // Runs once for the suite, so both tests share one key pair. mkdtemp writes the final name
    // over the X characters in place, which is why dir is a mutable string and the file paths are
    // built after the call.
    static void SetUpTestSuite() {
        static std::string dir = (fs::temp_directory_path() / "orb-remote-tls-XXXXXX").string();
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        cert_ = dir + "/cert.pem";
        key_ = dir + "/key.pem";
        // -x509 makes the certificate self-signed, so a client can load it as its own trust
        // anchor. -nodes leaves the key unencrypted, so the coordinator can read it without a
        // passphrase.
        std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                              "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                              key_ + " -out " + cert_ + " 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    static CoordinatorOptions options() {
        CoordinatorOptions o;
        o.listen_host = "127.0.0.1";
        // Port 0 lets the system pick a free port; the tests read the real one back through
        // coordinator.port().
        o.port = 0;
        o.tls_cert_file = cert_;
        o.tls_key_file = key_;
        o.pages = [](std::string_view path) -> std::optional<PageFile> {
            if (path == "remote.html") return PageFile{"text/html; charset=utf-8", "<html>remote</html>"};
            return std::nullopt;
        };
        return o;
    }

    static inline std::string cert_, key_;
};

TEST_F(TlsTest, RelaysOverWss) {
    Coordinator coordinator(options());
    coordinator.start();
    EXPECT_TRUE(coordinator.tls());
    // The client trusts exactly this certificate.
    ssl::context trust(ssl::context::tls_client);
    trust.load_verify_file(cert_);
    trust.set_verify_mode(ssl::verify_peer);

    const std::string host_secret = "host-secret-0123456789-abcdefghijklmnopqrstu";
    const std::string pairing = "pairing-secret-0123456789-abcdefghijklmnopqr";
    WssClient host(coordinator.port(), "/ws?instanceId=tls1&role=host", trust);
    ASSERT_TRUE(host.open());
    host.send(nlohmann::json{{"type", "host_hello"}, {"hostSecret", host_secret}, {"pairingSecret", pairing}}.dump());
    // Read before the phone joins, so that the next message waiting for the host is the one with
    // count 1.
    EXPECT_EQ(host.next(), R"({"type":"clients","count":0})");
    host.send(R"({"type":"state_update","state":{"project":{"name":"Secure"},"buttons":[]}})");

    WssClient phone(coordinator.port(), "/ws?instanceId=tls1&role=client", trust);
    ASSERT_TRUE(phone.open());
    phone.send(nlohmann::json{{"type", "client_hello"}, {"pairingSecret", pairing}}.dump());
    // The host sent its state before the phone connected, so the coordinator has to keep it and
    // pass it on after the host's status.
    EXPECT_EQ(phone.next(), R"({"type":"host_status","online":true})");
    EXPECT_EQ(phone.next(), R"({"type":"state_update","state":{"project":{"name":"Secure"},"buttons":[]}})");
    phone.send(R"({"type":"button_click","buttonId":"b1"})");
    // The phone's arrival was announced before its click, so the count has to be read ahead of the
    // relayed command.
    EXPECT_EQ(host.next(), R"({"type":"clients","count":1})");
    EXPECT_EQ(host.next(), R"({"type":"command","command":{"type":"button_click","buttonId":"b1"}})");

    // Plain ws to the TLS port gets nowhere.
    WsClient plain(coordinator.port(), "/ws?instanceId=tls1&role=client");
    // The port expects a TLS handshake, and a plain HTTP upgrade request is not one, so the
    // connection never opens.
    EXPECT_FALSE(plain.open());
}

TEST_F(TlsTest, RefusesMissingOrHalfCertificates) {
    auto o = options();
    o.tls_cert_file = "/nonexistent/cert.pem";
    try {
        Coordinator c(o);
        FAIL() << "started without its certificate";
    } catch (const std::runtime_error& e) {
        // The error has to name the path that failed, not just say that loading did.
        EXPECT_NE(std::string(e.what()).find("/nonexistent/cert.pem"), std::string::npos) << e.what();
    }
    o = options();
    // A certificate without a key has to throw as well, not fall back to plain ws.
    o.tls_key_file.clear();
    EXPECT_THROW(Coordinator{o}, std::runtime_error);
    o = options();
    o.tls_key_file = cert_;  // a certificate is no key
    EXPECT_THROW(Coordinator{o}, std::runtime_error);
}

}  // namespace
}  // namespace orb::remote
