/*
 * Sends one mail through libcurl's SMTP support. QUORSMTPSendEmail checks the server, the sender
 * and each recipient, builds an smtp URL from host name and port alone, and Message assembles the
 * headers and CRLF body into an Upload that ReadPayload hands to libcurl piece by piece. Easy owns
 * the libcurl handles, so each early return releases them. Each failure goes through Fail, which
 * tells the callback once and returns -1.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "quorsmtp.h"

namespace {

struct Upload {
    std::string text;
    std::size_t sent = 0;
};

std::size_t ReadPayload(char *buf, std::size_t size, std::size_t n, void *user)
{
    auto *u = static_cast<Upload *>(user);
    // libcurl asks for at most size*n bytes; once sent reaches the text length this returns 0,
    // which ends the upload.
    std::size_t len = std::min(size * n, u->text.size() - u->sent);
    std::memcpy(buf, u->text.data() + u->sent, len);
    u->sent += len;
    return len;
}

// An address that goes into the envelope and the headers as it is: no line ends, angle
// brackets, blanks or control characters, which would let it add commands or headers.
bool PlainAddress(const char *a)
{
    if (!a || !*a)
        return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(a); *p; ++p)
        if (*p <= ' ' || *p == '<' || *p == '>' || *p == 0x7F || *p == ',')
            return false;
    return true;
}

// Header text on one line: line ends and other control characters become blanks.
std::string OneLine(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
            c = ' ';
    return out;
}

// A display name: quoted when plain ASCII, else a UTF-8 encoded word.
std::string DisplayName(const char *name)
{
    std::string n = OneLine(name ? name : "");
    bool ascii = std::all_of(n.begin(), n.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        // A non-ASCII name is Base64-encoded whole as a MIME encoded word; if encoding fails the
        // name becomes empty.
        char *b64 = SzBase64Encode(n.data(), static_cast<int>(n.size()));
        std::string word = b64 ? "=?UTF-8?B?" + std::string(b64) + "?=" : std::string();
        std::free(b64);
        return word;
    }
    std::string q = "\"";
    // Backslash and double quote are escaped so the quoted string cannot end early: Ann "A"
    // becomes "Ann \"A\"".
    for (char c : n) {
        if (c == '"' || c == '\\')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

// Lines of the text with CRLF ends, as SMTP wants them.
void AppendCrlf(std::string &out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A CR is dropped wherever it stands and each LF becomes CRLF, so LF and CRLF input both
        // end up as one CRLF.
        if (c == '\r')
            continue;
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
}

std::string Message(const QUORSMTP &r)
{
    std::string m;
    char date[64];
    time_t now = time(nullptr);
    struct tm tm;
    // The Date header uses local time with its numeric offset.
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", localtime_r(&now, &tm));
    m += "Date: " + std::string(date) + "\r\n";
    m += "From: ";
    // Message relies on the caller having checked from and its address; the display name is
    // optional.
    if (r.from->name && *r.from->name)
        m += DisplayName(r.from->name) + " ";
    m += "<" + std::string(r.from->address) + ">\r\n";
    m += "To: ";
    for (const QUORSMTPADDR *t = r.to; t; t = t->next)
        if (t->address)
            m += std::string(m.back() == ' ' ? "" : ", ") + "<" + t->address + ">";
    m += "\r\n";
    m += "Subject: " + OneLine(r.subject ? r.subject : "") + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    if (r.headers) {
        // Only whole header lines of the form "Name: value".
        std::string_view h(r.headers);
        while (!h.empty()) {
            std::size_t end = h.find('\n');
            std::string_view line = h.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            std::size_t colon = line.find(':');
            // Kept only with a colon that is not first and no blank before it: "X-Tag: 1" passes,
            // " folded" and "Bad Name: v" are dropped.
            if (colon != std::string_view::npos && colon > 0 && line.find(' ') > colon)
                m += OneLine(line) + "\r\n";
            if (end == std::string_view::npos)
                break;
            h.remove_prefix(end + 1);
        }
    }
    // The empty line separates the headers from the body.
    m += "\r\n";
    AppendCrlf(m, r.body ? r.body : "");
    // The message always ends with CRLF, so even an empty body or one without a final newline ends
    // on a complete line.
    if (m.size() < 2 || m.compare(m.size() - 2, 2, "\r\n") != 0)
        m += "\r\n";
    return m;
}

int Fail(QUORSMTPErrorFunc report, const char *msg)
{
    if (report)
        report(msg);
    return -1;
}

struct Easy {
    CURL *curl = curl_easy_init();
    CURLU *url = curl_url();
    struct curl_slist *rcpt = nullptr;
    char *urlText = nullptr;
    ~Easy()
    {
        curl_free(urlText);
        curl_slist_free_all(rcpt);
        curl_url_cleanup(url);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

} // namespace

extern "C" int QUORSMTPSendEmail(QUORSMTP *pSmtp, QUORSMTPErrorFunc pfnError)
{
    // The static runs the global init once per process, on the first call; a failure is remembered
    // and every later call fails the same way.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready)
        return Fail(pfnError, "SMTP library could not start");
    if (!pSmtp || !pSmtp->server || !*pSmtp->server)
        return Fail(pfnError, "No SMTP server");
    const QUORSMTP &r = *pSmtp;
    if (!r.from || !PlainAddress(r.from->address))
        return Fail(pfnError, "Bad sender address");
    // Recipients without an address are skipped; if none remain the mail is refused.
    int recipients = 0;
    for (const QUORSMTPADDR *t = r.to; t; t = t->next) {
        if (!t->address)
            continue;
        if (!PlainAddress(t->address))
            return Fail(pfnError, "Bad recipient address");
        ++recipients;
    }
    if (recipients == 0)
        return Fail(pfnError, "No recipient address");

    Easy e;
    if (!e.curl || !e.url)
        return Fail(pfnError, "Out of memory");
    // The server goes in as a host name only: a setting can never make this another URL.
    char port[16];
    // A port outside 1 to 65535 falls back to 25: 0 and 70000 both give port 25.
    std::snprintf(port, sizeof port, "%d", r.port > 0 && r.port <= 65535 ? r.port : 25);
    // A host value that libcurl does not accept is reported as a bad server name before any
    // connection.
    if (curl_url_set(e.url, CURLUPART_SCHEME, "smtp", 0) != CURLUE_OK ||
        curl_url_set(e.url, CURLUPART_HOST, r.server, 0) != CURLUE_OK ||
        curl_url_set(e.url, CURLUPART_PORT, port, 0) != CURLUE_OK ||
        curl_url_get(e.url, CURLUPART_URL, &e.urlText, 0) != CURLUE_OK)
        return Fail(pfnError, "Bad SMTP server name");

    for (const QUORSMTPADDR *t = r.to; t; t = t->next) {
        if (!t->address)
            continue;
        // The envelope recipients are the same bracketed addresses, in the same order as the To
        // header.
        struct curl_slist *n = curl_slist_append(e.rcpt, ("<" + std::string(t->address) + ">").c_str());
        if (!n)
            return Fail(pfnError, "Out of memory");
        e.rcpt = n;
    }
    Upload up;
    up.text = Message(r);
    const std::string from = "<" + std::string(r.from->address) + ">";
    char error[CURL_ERROR_SIZE] = {};
    CURL *c = e.curl;
    curl_easy_setopt(c, CURLOPT_URL, e.urlText);
    // Only SMTP may be used, and NOSIGNAL keeps libcurl from using signals for its timeouts inside
    // the calling process.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // 30 seconds to connect and 120 seconds for the whole transfer.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, e.rcpt);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadPayload);
    // up stays alive until curl_easy_perform returns, which the read callback needs.
    curl_easy_setopt(c, CURLOPT_READDATA, &up);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(up.text.size()));
    if (r.ssl) {
        // A libcurl built without TLS takes the option and then sends the message, and the
        // password, in the clear: STARTTLS that cannot happen is a failure before connecting.
        const curl_version_info_data *v = curl_version_info(CURLVERSION_NOW);
        // CURLUSESSL_ALL makes STARTTLS mandatory: the transfer fails if the server does not offer
        // it.
        if (!(v->features & CURL_VERSION_SSL) ||
            curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)) != CURLE_OK)
            return Fail(pfnError, "STARTTLS is not available in this libcurl");
    }
    // Credentials go only with auth set; a null user or password is sent as empty.
    if (r.auth) {
        curl_easy_setopt(c, CURLOPT_USERNAME, r.user ? r.user : "");
        curl_easy_setopt(c, CURLOPT_PASSWORD, r.password ? r.password : "");
    }
    CURLcode rc = curl_easy_perform(c);
    // libcurl's own message in the error buffer is preferred to the generic text for the code.
    if (rc != CURLE_OK)
        return Fail(pfnError, error[0] ? error : curl_easy_strerror(rc));
    return 0;
}
