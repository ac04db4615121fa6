// The SMTP library as the system loads it (dlopen of the built libquorsmtp.so), against a
// real SMTP server on the loopback: envelope, message, AUTH, STARTTLS refusal and failures.
#include <quor/mail.h>

#include "support/smtp_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

using quor::test::SmtpMessage;
using quor::test::SmtpServer;

namespace {

// Collects every message the library hands to OnError. It is cleared before each send, so a test
// can count the errors of a single call.
std::vector<std::string> gErrors;
void OnError(const char *msg)
{
    // A null message is still counted, as the text (null).
    gErrors.emplace_back(msg ? msg : "(null)");
}

// Opens the built library on construction and resolves the three entry points. handle is declared
// first, so it is set before the dlsym initialisers read it. RTLD_NOW makes unresolved symbols
// fail at dlopen, and a pointer stays null if the library or its symbol is missing.
struct Library {
    void *handle = dlopen(QUOR_BUILD_DIR "/smtp/libquorsmtp.so", RTLD_NOW | RTLD_LOCAL);
    QUORSMTPSendEmailFunc send =
        handle ? reinterpret_cast<QUORSMTPSendEmailFunc>(dlsym(handle, "QUORSMTPSendEmail")) : nullptr;
    QUORSMTPFreeQUORSMTPFunc release =
        handle ? reinterpret_cast<QUORSMTPFreeQUORSMTPFunc>(dlsym(handle, "QUORSMTPFreeQUORSMTP")) : nullptr;
    SzBase64EncodeFunc base64 =
        handle ? reinterpret_cast<SzBase64EncodeFunc>(dlsym(handle, "SzBase64Encode")) : nullptr;
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
};

// Builds one address node with calloc and strdup copies, so the library's release function can
// free the whole chain. The new node goes in front of next, so Addr("second", nullptr,
// Addr("first")) yields second then first, which is the envelope order the delivery test expects.
QUORSMTPADDR *Addr(const char *address, const char *name = nullptr, QUORSMTPADDR *next = nullptr)
{
    auto *a = static_cast<QUORSMTPADDR *>(calloc(1, sizeof(QUORSMTPADDR)));
    a->address = address ? strdup(address) : nullptr;
    a->name = name ? strdup(name) : nullptr;
    a->next = next;
    return a;
}

// Each test gets a fresh server on a free port and a full request. TearDown frees the request
// through the library, which is still loaded because members are destroyed only after TearDown
// returns.
class Smtp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips rather than fails when Unavailable reports a reason the SMTP server cannot run.
        if (!SmtpServer::Unavailable().empty())
            GTEST_SKIP() << SmtpServer::Unavailable();
        ASSERT_TRUE(lib_.send && lib_.release && lib_.base64) << dlerror();
        gErrors.clear();
        port_ = SmtpServer::FreePort();
        req_.server = strdup("127.0.0.1");
        req_.port = port_;
        req_.from = Addr("box@example.com", "QuorBox - Harborbox");
        req_.to = Addr("second@example.com", nullptr, Addr("first@example.com"));
        // The subject is an encoded word built with the library's own encoder, and the encoder's
        // result is released with free. "Alert" gives QWxlcnQ=, as the delivery test checks.
        char *b64 = lib_.base64("Alert", 5);
        req_.subject = strdup((std::string("=?UTF-8?B?") + b64 + "?=").c_str());
        free(b64);
        // A line holding only a dot would end the DATA section unless escaped, and a line starting
        // with two dots must not lose one. The delivery test checks that both arrive as written,
        // with LF turned into CRLF.
        req_.body = strdup("Client 192.0.2.7 was blocked.\n.\n..two dots\nlast line");
        // Extra headers are given with LF line ends and must be sent with CRLF.
        req_.headers = strdup("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n");
    }
    void TearDown() override
    {
        if (lib_.release)
            lib_.release(&req_);
    }
    Library lib_;
    SmtpServer server_;
    // Zero-initialised, so auth, ssl, user and password start out unset.
    QUORSMTP req_{};
    int port_ = 0;
};

TEST_F(Smtp, DeliversEnvelopeHeadersAndBody)
{
    ASSERT_TRUE(server_.Start(quor::test::kSmtpServerScript, port_, "accept")) << server_.Error();
    ASSERT_EQ(lib_.send(&req_, OnError), 0) << (gErrors.empty() ? "" : gErrors[0]);
    // Waits for one message, with the second argument bounding the wait.
    auto msgs = server_.WaitForMessages(1, 10);
    ASSERT_EQ(msgs.size(), 1u);
    const SmtpMessage &m = msgs[0];
    EXPECT_EQ(m.from, "box@example.com");
    EXPECT_EQ(m.to, (std::vector<std::string>{"second@example.com", "first@example.com"}));
    // auth is 0 here, so no login takes place.
    EXPECT_EQ(m.login, "");
    EXPECT_NE(m.content.find("Subject: =?UTF-8?B?QWxlcnQ=?=\r\n"), std::string::npos) << m.content;
    EXPECT_NE(m.content.find("From: \"QuorBox - Harborbox\" <box@example.com>\r\n"), std::string::npos);
    EXPECT_NE(m.content.find("To: <second@example.com>, <first@example.com>\r\n"), std::string::npos);
    EXPECT_NE(m.content.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    // Lines that begin with a dot come through as they were written.
    EXPECT_NE(m.content.find("\r\n\r\nClient 192.0.2.7 was blocked.\r\n.\r\n..two dots\r\nlast line"),
              std::string::npos)
        << m.content;
    EXPECT_TRUE(gErrors.empty());
}

TEST_F(Smtp, AuthenticatesWithTheRequestAccount)
{
    ASSERT_TRUE(server_.Start(quor::test::kSmtpServerScript, port_, "auth", "mailer", "s3cret pass"))
        << server_.Error();
    // The server expects this account. The wrong password must fail with exactly one error, and
    // that error must not contain the account's real password.
    req_.auth = 1;
    req_.user = strdup("mailer");
    req_.password = strdup("wrong");
    EXPECT_EQ(lib_.send(&req_, OnError), -1);
    ASSERT_EQ(gErrors.size(), 1u);
    EXPECT_EQ(gErrors[0].find("s3cret"), std::string::npos);

    // The field was strdup'd and is later freed by release, so the old copy is freed before it is
    // replaced.
    free(req_.password);
    req_.password = strdup("s3cret pass");
    ASSERT_EQ(lib_.send(&req_, OnError), 0);
    auto msgs = server_.WaitForMessages(1, 10);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].login, "mailer");
}

// Every case sends a minimal request that must fail: the send returns -1, exactly one error goes
// through the callback, no message reaches a running server, and release sets the freed server
// pointer back to null.
TEST_F(Smtp, FailuresReachTheCallbackAndNothingIsSent)
{
    struct Case {
        const char *what;
        const char *mode; // nullptr: no server at all
        // The change functions capture nothing, so the lambdas convert to plain function pointers.
        void (*change)(QUORSMTP &);
    };
    const Case cases[] = {
        {"server refuses the recipients", "refuse", [](QUORSMTP &) {}},
        {"no server listening", nullptr, [](QUORSMTP &) {}},
        {"STARTTLS required, server has none", "accept", [](QUORSMTP &r) { r.ssl = 1; }},
        {"server name that is no host name", "accept",
         [](QUORSMTP &r) {
             free(r.server);
             // A name containing / and ? is not a plain host name and must be refused.
             r.server = strdup("127.0.0.1/evil?x=1");
         }},
        {"recipient with a line end", "accept",
         [](QUORSMTP &r) {
             free(r.to->address);
             // The embedded CRLF would slip a second RCPT TO command into the dialogue, so the
             // whole send must fail.
             r.to->address = strdup("a@example.com>\r\nRCPT TO:<b@example.com");
         }},
        {"no recipient address", "accept",
         [](QUORSMTP &r) {
             free(r.to->next->address);
             // Both addresses are null, leaving a request with no recipient address at all.
             r.to->next->address = nullptr;
             free(r.to->address);
             r.to->address = nullptr;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SmtpServer server;
        int port = SmtpServer::FreePort();
        // With a null mode no server is started, so nothing listens on the port.
        if (c.mode) {
            ASSERT_TRUE(server.Start(quor::test::kSmtpServerScript, port, c.mode)) << server.Error();
        }
        QUORSMTP r{};
        r.server = strdup("127.0.0.1");
        r.port = port;
        r.from = Addr("box@example.com", "box");
        r.to = Addr("a@example.com", nullptr, Addr("b@example.com"));
        r.body = strdup("body");
        c.change(r);
        gErrors.clear();
        EXPECT_EQ(lib_.send(&r, OnError), -1);
        EXPECT_EQ(gErrors.size(), 1u);
        if (c.mode) {
            EXPECT_TRUE(server.WaitForMessages(1, 0).empty());
        }
        lib_.release(&r);
        EXPECT_EQ(r.server, nullptr);
    }
}

// The CRLF in the display name must not become a header line of its own. The message is still
// sent, no line starts with Bcc:, and the envelope keeps its two recipients.
TEST_F(Smtp, ADisplayNameCannotAddHeaders)
{
    ASSERT_TRUE(server_.Start(quor::test::kSmtpServerScript, port_, "accept")) << server_.Error();
    free(req_.from->name);
    req_.from->name = strdup("QuorBox\r\nBcc: victim@example.com");
    ASSERT_EQ(lib_.send(&req_, OnError), 0);
    auto msgs = server_.WaitForMessages(1, 10);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].content.find("\nBcc:"), std::string::npos) << msgs[0].content;
    EXPECT_EQ(msgs[0].to.size(), 2u);
}

// Base64 pads to whole groups of four: one byte gives two characters and ==, two bytes give three
// and =, and three bytes give four with no padding. NUL and 0xFF bytes encode like any other byte,
// and a null input yields null.
TEST(SmtpLibrary, Base64AndFreeOfAFullRequest)
{
    Library lib;
    ASSERT_TRUE(lib.base64 && lib.release) << dlerror();
    const std::pair<std::string, const char *> cases[] = {
        {"", ""},        {"a", "YQ=="},          {"ab", "YWI="},
        {"abc", "YWJj"}, {" Alert", "IEFsZXJ0"}, {std::string("\0\xff", 2), "AP8="}};
    for (const auto &[in, out] : cases) {
        char *b = lib.base64(in.data(), static_cast<int>(in.size()));
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b, out);
        free(b);
    }
    EXPECT_EQ(lib.base64(nullptr, 3), nullptr);
    QUORSMTP r{};
    r.server = strdup("mail");
    r.user = strdup("u");
    r.password = strdup("p");
    r.to = Addr("a@b", nullptr, Addr("c@d"));
    r.from = Addr("e@f", "n");
    r.subject = strdup("s");
    r.body = strdup("b");
    r.headers = strdup("h");
    // release frees every string and both address chains and leaves the struct all zero, as the
    // comparison with a zero-initialised request shows. A null request is accepted too.
    lib.release(&r);
    QUORSMTP zero{};
    EXPECT_EQ(memcmp(&r, &zero, sizeof r), 0);
    lib.release(nullptr);
}

} // namespace
