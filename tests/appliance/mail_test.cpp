// Mail notification without sending: settings, the template and its variables, and the
// request record. The exchange with a real server runs in a simulated unit
// (tests/e2e/mail_test.cpp).
#include <quor/error.h>
#include <quor/hash.h>
#include <quor/mail.h>

#include "eventlog/eventlog_internal.h"
#include "support/event_log.h"
#include "support/private_ns.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using quor::test::RunPrivate;

namespace {

// Only [AutoBlockAdd] is read, and the sections around it check that reading stops at the next
// header and never takes another section's Subject. The trailing blanks, \r and tabs test
// trimming, and the blank-only line is absent from the expected body.
const char kTemplate[] = "[Other]\n"
                         "Subject: not this one\n"
                         "body of another tag\n"
                         "[AutoBlockAdd]   \r\n"
                         "Dear %COMPANY_NAME% user,  \r\n"
                         "Subject: Alert %CLIENT_IP%\t\n"
                         "  \n"
                         "%HOSTNAME% blocked %CLIENT_IP% after %AUTOBLOCK_ATTEMPTS% tries; %HOSTNAME% again.\n"
                         "Date %DATE% %TIME%\n"
                         "[x\n" // shorter than three characters: a body line, not a header
                         "[Later]\n"
                         "Subject: later\n";

// Gives each test fresh copies of the template and both settings files. %COMPANY_NAME% resolves to
// Harbor Co even when info leaves the main file empty, as the first test checks.
void Private(const std::string &info, std::function<void()> body)
{
    RunPrivate({"/etc", "/etc.defaults", "/var", "/usr/quor"}, [&] {
        fs::create_directories("/var/log");
        fs::create_directories("/usr/quor/quorman/webui/texts/enu");
        std::ofstream("/usr/quor/quorman/webui/texts/enu/mails") << kTemplate;
        std::ofstream("/etc/quorinfo.conf") << info;
        std::ofstream("/etc.defaults/quorinfo.conf") << "mailfrom=\"Harbor Co\"\n";
        body();
    });
}

// Failed template reads write their events to this log.
std::vector<quor::eventlog::Record> Events()
{
    return quor::test::ReadEvents("/var/log/quorsys.log");
}

// Returns the host name cut at the first blank, dot or tab, which is the form the tests expect for
// %HOSTNAME%. The size-1 bound keeps a terminating zero even if gethostname fills the buffer.
std::string Host()
{
    char h[256] = {};
    gethostname(h, sizeof h - 1);
    std::string s = h;
    return s.substr(0, s.find_first_of(" .\t"));
}

// True when /tmp holds no name starting with tempmail. The tests call it after conversions to
// check that nothing was left behind.
bool NoWorkFiles()
{
    for (const auto &e : fs::directory_iterator("/tmp"))
        if (e.path().filename().string().rfind("tempmail.", 0) == 0)
            return false;
    return true;
}

} // namespace

TEST(MailTemplate, SectionIsFilledWithTheCallerAndStandardVariables)
{
    Private("", [] {
        PSLIBSZHASH vars = PshSLIBSzHashAlloc(512);
        SLIBSzHashSetValue(&vars, "%CLIENT_IP%", "192.0.2.7");
        SLIBSzHashSetValue(&vars, "%AUTOBLOCK_ATTEMPTS%", "5");
        char subject[512], body[4096];
        ASSERT_EQ(QUORMailReadByTagAndConvert("enu", "AutoBlockAdd", subject, sizeof subject, body, sizeof body, &vars),
                  0);
        // The text after "Subject:" keeps its leading blank and loses the trailing tab.
        EXPECT_STREQ(subject, " Alert 192.0.2.7");
        std::string b = body;
        const std::string host = Host();
        std::smatch m;
        // The host name appears twice and the date and time vary, so a regex captures them. The
        // blank-only line is gone, and [x stays as an ordinary body line.
        ASSERT_TRUE(std::regex_match(
            b, m,
            std::regex("Dear Harbor Co user,\n(.*) blocked 192\\.0\\.2\\.7 after 5 tries; (.*) "
                       "again\\.\nDate ([0-9]{4}/[0-9]{2}/[0-9]{2}) ([0-9]{2}:[0-9]{2}:[0-9]{2})\n\\[x\n")))
            << b;
        EXPECT_EQ(m[1], host);
        EXPECT_EQ(m[2], host);
        // The standard variables were added to the caller's hash.
        EXPECT_STREQ(SzSLIBSzHashGetValue(vars, "%COMPANY_NAME%"), "Harbor Co");
        EXPECT_NE(SzSLIBSzHashGetValue(vars, "%IP_ADDR%"), nullptr);
        SLIBSzHashFree(vars);
        EXPECT_TRUE(NoWorkFiles());

        // Small buffers cut, and a language that is no plain code reads the default one.
        char small[6], tiny[8];
        // A language containing path separators falls back to the default texts. Outputs are cut
        // to size-1 characters: 5 of the subject and 7 of the body.
        ASSERT_EQ(
            QUORMailReadByTagAndConvert("../../x", "AutoBlockAdd", small, sizeof small, tiny, sizeof tiny, nullptr), 0);
        EXPECT_STREQ(small, " Aler");
        EXPECT_STREQ(tiny, "Dear Ha");
    });
}

// A value with line ends cuts neither the subject nor moves its rest into the body: in the
// subject its line ends become blanks, in the body they stay.
TEST(MailTemplate, LineEndsOfAValueStayOutOfTheSubjectLine)
{
    Private("", [] {
        PSLIBSZHASH vars = PshSLIBSzHashAlloc(512);
        SLIBSzHashSetValue(&vars, "%CLIENT_IP%", "x\r\ny: z\n");
        SLIBSzHashSetValue(&vars, "%AUTOBLOCK_ATTEMPTS%", "5");
        char subject[512], body[4096];
        ASSERT_EQ(QUORMailReadByTagAndConvert("enu", "AutoBlockAdd", subject, sizeof subject, body, sizeof body, &vars),
                  0);
        SLIBSzHashFree(vars);
        // Each line-end character becomes one blank: \r\n after x gives two blanks, and the final
        // \n gives one.
        EXPECT_STREQ(subject, " Alert x  y: z ");
        const std::string b = body;
        EXPECT_EQ(b.rfind("Dear Harbor Co user,\n", 0), 0u) << b;
        EXPECT_NE(b.find(" blocked x\r\ny: z\n after 5 tries"), std::string::npos) << b;
        // No "Subject" appears in the body, so the value's "y: z" line was not taken as a header
        // line.
        EXPECT_EQ(b.find("Subject"), std::string::npos) << b;
        EXPECT_TRUE(NoWorkFiles());
    });
}

TEST(MailTemplate, MissingTagsAndSubjectsFailWithAnEvent)
{
    Private("", [] {
        char subject[64], body[64];
        // This call and the next three each fail. Together the four calls leave exactly three
        // events, all with the same code, level and text.
        EXPECT_EQ(QUORMailReadByTagAndConvert("enu", "NoSuchTag", subject, sizeof subject, body, sizeof body, nullptr),
                  -1);
        EXPECT_EQ(QUORMailReadByTagAndConvert("enu", "x", subject, sizeof subject, body, sizeof body, nullptr), -1);
        EXPECT_EQ(
            QUORMailReadByTagAndConvert("fre", "AutoBlockAdd", subject, sizeof subject, body, sizeof body, nullptr),
            -1);
        // Overwriting the template gives a section that has a body but no Subject line.
        std::ofstream("/usr/quor/quorman/webui/texts/enu/mails") << "[NoSubject]\nonly a body\n";
        EXPECT_EQ(QUORMailReadByTagAndConvert("enu", "NoSubject", subject, sizeof subject, body, sizeof body, nullptr),
                  -1);
        auto events = Events();
        ASSERT_EQ(events.size(), 3u);
        for (const auto &e : events) {
            EXPECT_EQ(e.code, 0x11100800u);
            EXPECT_EQ(e.level, 3);
            EXPECT_EQ(e.text[0], "Failed to found mail tag");
        }
        EXPECT_TRUE(NoWorkFiles());
    });
}

TEST(MailSettings, ReadFromTheSettingsFile)
{
    // eventport "0" becomes 25, "no" gives useSSL 0, and a missing eventmail2 reads as an empty
    // string.
    Private("eventsmtp=\"mail.example.com\"\neventport=\"0\"\neventauth=\"YES\"\neventuser=\"u\"\n"
            "eventpass=\"p w\"\neventusessl=\"no\"\neventmail1=\"a@example.com\"\n",
            [] {
                QUORMAILSETTING s;
                ASSERT_EQ(QUORMailGet(&s), 0);
                EXPECT_STREQ(s.smtpServer, "mail.example.com");
                EXPECT_EQ(s.smtpPort, 25);
                EXPECT_EQ(s.authEnabled, 1);
                EXPECT_STREQ(s.authUser, "u");
                EXPECT_STREQ(s.authPassword, "p w");
                EXPECT_EQ(s.useSSL, 0);
                EXPECT_STREQ(s.mail1, "a@example.com");
                EXPECT_STREQ(s.mail2, "");
                QUORMailSettingFree(&s);
                // Freeing nulls the pointers, so a second free or a stale read finds nullptr.
                EXPECT_EQ(s.authPassword, nullptr);
                EXPECT_EQ(QUORMailGet(nullptr), -1);
                fs::remove("/etc/quorinfo.conf");
                // A failed read also leaves the fields null rather than pointing at freed text.
                EXPECT_EQ(QUORMailGet(&s), -1);
                EXPECT_EQ(s.smtpServer, nullptr);
            });
}

TEST(MailRequest, SenderAndRecipientsFollowTheSettings)
{
    // The release function comes from the SMTP library, loaded at run time.
    void *lib = dlopen(QUOR_BUILD_DIR "/smtp/libquorsmtp.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto release = reinterpret_cast<QUORSMTPFreeQUORSMTPFunc>(dlsym(lib, "QUORSMTPFreeQUORSMTP"));
    struct Case {
        const char *mail1, *mail2, *to;
        const char *from;
        std::vector<std::string> recipients; // "" for a node without address
    };
    // With no given recipient, mail2 and then mail1 become recipients and mail1 is the sender. A
    // given address replaces them and is the sender only when mail1 is empty. With neither, there
    // is no sender address and a single recipient node with no address.
    const Case cases[] = {
        {"one@x", "two@x", nullptr, "one@x", {"two@x", "one@x"}},
        {"one@x", "", nullptr, "one@x", {"one@x"}},
        {"one@x", "two@x", "given@x", "one@x", {"given@x"}},
        {"", "two@x", "given@x", "given@x", {"given@x"}},
        {"", "", nullptr, nullptr, {""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mail1) + "|" + c.mail2 + "|" + (c.to ? c.to : "NULL"));
        // Zero-initialised, so every field not set below is null or 0.
        QUORMAILSETTING s{};
        s.smtpServer = const_cast<char *>("mail");
        s.smtpPort = 587;
        s.authEnabled = 1;
        s.authUser = const_cast<char *>("u");
        s.authPassword = const_cast<char *>("p");
        s.mail1 = const_cast<char *>(c.mail1);
        s.mail2 = const_cast<char *>(c.mail2);
        QUORSMTP r{};
        ASSERT_EQ(QUORMailFillSMTPStruct(&r, &s, "Box - Co", c.to), 0);
        EXPECT_STREQ(r.server, "mail");
        EXPECT_EQ(r.port, 587);
        EXPECT_STREQ(r.user, "u");
        EXPECT_STREQ(r.password, "p");
        EXPECT_STREQ(r.from->name, "Box - Co");
        if (c.from)
            EXPECT_STREQ(r.from->address, c.from);
        else
            EXPECT_EQ(r.from->address, nullptr);
        std::vector<std::string> got;
        for (QUORSMTPADDR *a = r.to; a; a = a->next) {
            got.push_back(a->address ? a->address : "");
            EXPECT_EQ(a->name, nullptr);
        }
        EXPECT_EQ(got, c.recipients);
        release(&r);
    }
    QUORMAILSETTING noServer{};
    QUORSMTP r{};
    // No server fails, and so does a null request.
    EXPECT_EQ(QUORMailFillSMTPStruct(&r, &noServer, "n", nullptr), -1);
    EXPECT_EQ(QUORMailFillSMTPStruct(nullptr, &noServer, "n", nullptr), -1);
    QUORMAILSETTING noAuth{};
    noAuth.smtpServer = const_cast<char *>("mail");
    noAuth.authPassword = const_cast<char *>("p");
    ASSERT_EQ(QUORMailFillSMTPStruct(&r, &noAuth, "n", nullptr), 0);
    // noAuth leaves authEnabled at 0, so the password set above stays out of the request.
    EXPECT_EQ(r.password, nullptr) << "the password goes into the request only with AUTH";
    release(&r);
    dlclose(lib);
}

TEST(MailText, TrimTail)
{
    // Only trailing blanks, tabs and line ends are removed. Leading blanks stay, and an
    // all-whitespace string becomes empty.
    const std::pair<const char *, const char *> cases[] = {{"a b \t\r\n", "a b"}, {"\r\n", ""}, {"", ""}, {" x", " x"}};
    for (auto [in, out] : cases) {
        std::string s = in;
        EXPECT_EQ(QUORMailTrimTail(s.data()), 0);
        EXPECT_STREQ(s.c_str(), out);
    }
    EXPECT_EQ(QUORMailTrimTail(nullptr), -1);
}
