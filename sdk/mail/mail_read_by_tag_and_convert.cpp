#include <quor/error.h>
#include <quor/file.h>
#include <quor/hash.h>
#include <quor/list.h>
#include <quor/mail.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>

#include "internal/owned.h"
#include "internal/file_rewrite.h"
#include "internal/file_text.h"
#include "mail/mail_internal.h"

namespace {

constexpr std::size_t kTemplatePathMax = 127;

// The hash of a call that brought none: the steps grow it through its address, so it is held
// by address for the whole call.
struct HashOwner {
    PSLIBSZHASH hash = nullptr;
    ~HashOwner() { SLIBSzHashFree(hash); }
};

// The working file of this child, removed on every path.
struct WorkFile {
    char path[64] = {};
    quor::UniqueFd fd;
    ~WorkFile()
    {
        if (path[0])
            unlink(path);
    }
};

// The text of a section header, up to its last "]", or nothing for other lines.
bool HeaderTag(std::string_view line, std::string_view &tag)
{
    if (line.size() < 3 || line[0] != '[')
        return false;
    std::size_t close = line.rfind(']');
    tag = close == std::string_view::npos || close == 0 ? std::string_view() : line.substr(1, close - 1);
    return true;
}

// Copies the tag's section, each line without its trailing blanks and with "\n"; the first
// line that starts with "Subject:" also into subject. 1 when the section was found, 0 when
// not, -1 on a read or write error.
int CopySection(const char *templatePath, const char *tag, int out, std::string &subject)
{
    quor::file::InputFile in;
    if (in.open(templatePath) < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to open %s. (%s)", QUOR_FILE, __LINE__, templatePath, strerror(errno));
        return -1;
    }
    std::string_view line;
    int r;
    bool inside = false, found = false;
    std::string text;
    while ((r = in.next(line, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        line = quor::file::without_line_end(line);
        std::string_view t;
        if (HeaderTag(line, t)) {
            if (inside)
                break;
            inside = found = t == tag;
            continue;
        }
        if (!inside)
            continue;
        text.assign(line);
        QUORMailTrimTail(text.data());
        text.resize(std::strlen(text.c_str()));
        if (subject.empty() && text.starts_with("Subject:"))
            subject = text;
        text += '\n';
        if (write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            syslog(LOG_ERR, "%s (%d) Failed to write [%s] to file. (%s)", QUOR_FILE, __LINE__, text.c_str(),
                   strerror(errno));
            return -1;
        }
    }
    if (r < 0)
        return -1;
    return found ? 1 : 0;
}

// Every occurrence of from replaced by to, left to right, the new text not searched again:
// what the file replacement does within one line.
void ReplaceAll(std::string &text, std::string_view from, std::string_view to)
{
    if (from.find('\n') != std::string_view::npos)
        return; // the file is searched line by line: such a key never matches
    std::string out;
    std::size_t at = 0, hit;
    while ((hit = text.find(from, at)) != std::string::npos) {
        out.append(text, at, hit - at);
        out.append(to);
        at = hit + from.size();
    }
    out.append(text, at);
    text = std::move(out);
}

// Every key of the hash replaced by its value throughout the file; the subject line, kept
// apart, is converted the same way in memory, so that its converted extent in the file is
// known even when a value put a line end into it.
int Convert(const char *path, PSLIBSZHASH hash, std::string &subject)
{
    PSLIBSZLIST keys = PslSLIBSzListAlloc(1024);
    if (!keys) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    int rc = SLIBSzHashEnumKey(hash, &keys) < 0 ? -1 : 0;
    for (int i = 0; rc == 0 && i < keys->count; ++i) {
        const char *key = SzSLIBSzListGet(keys, i);
        const char *value = key ? SzSLIBSzHashGetValue(hash, key) : nullptr;
        if (key && *key && value && SLIBFileReplaceSubStr(path, key, value) < 0)
            rc = -1;
        else if (key && *key && value)
            ReplaceAll(subject, key, value);
    }
    SLIBSzListFree(keys);
    return rc;
}

// Subject and body out of the converted text. converted is the subject line as conversion
// made it: a value with a line end in it does not cut the subject there, and its line ends
// become blanks in the subject.
int Split(const char *path, const std::string &converted, char *subject, int cbSubject, char *body, int cbBody)
{
    quor::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to open %s. (%s)", QUOR_FILE, __LINE__, path, strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to stat file. (%s)", QUOR_FILE, __LINE__, strerror(errno));
        return -1;
    }
    quor::HeapPtr<char> buf(static_cast<char *>(std::malloc(static_cast<std::size_t>(st.st_size) + 1)));
    if (!buf) {
        syslog(LOG_ERR, "%s (%d) Failed to malloc(%lld).", QUOR_FILE, __LINE__, static_cast<long long>(st.st_size));
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    ssize_t got = read(fd.get(), buf.get(), static_cast<std::size_t>(st.st_size));
    if (got != st.st_size) {
        QUORMailSMTPErrorCallBack("Yee....Read mail failed. Size was not match.");
        syslog(LOG_ERR, "%s (%d) read file failed. (%d) != (%lld)", QUOR_FILE, __LINE__, static_cast<int>(got),
               static_cast<long long>(st.st_size));
        return -1;
    }
    std::string_view text(buf.get(), static_cast<std::size_t>(got));
    buf.get()[got] = '\0';
    // The subject line is a line that starts with "Subject:".
    std::size_t at = text.starts_with("Subject:") ? 0 : text.find("\nSubject:");
    if (at != 0 && at != std::string_view::npos)
        ++at;
    std::size_t end = at;
    if (at != std::string_view::npos) {
        std::string_view line = text.substr(at);
        bool whole = !converted.empty() && line.starts_with(converted) &&
                     (line.size() == converted.size() || line[converted.size()] == '\n');
        end = whole ? at + converted.size() : text.find('\n', at);
    }
    if (end == std::string_view::npos) {
        syslog(LOG_ERR, "%s (%d) Bad email format.\n%s", QUOR_FILE, __LINE__, buf.get());
        return -1;
    }
    std::string subj(text.substr(at + 8, end - at - 8));
    for (char &c : subj)
        if (c == '\r' || c == '\n')
            c = ' ';
    std::size_t rest = end;
    while (rest < text.size() && std::strchr(" \t\r\n", text[rest]))
        ++rest;
    std::string content(text.substr(0, at));
    content.append(text.substr(rest));

    std::size_t n = std::min(subj.size(), static_cast<std::size_t>(cbSubject - 1));
    std::memcpy(subject, subj.data(), n);
    subject[n] = '\0';
    n = std::min(content.size(), static_cast<std::size_t>(cbBody - 1));
    std::memcpy(body, content.data(), n);
    body[n] = '\0';
    return 0;
}

} // namespace

namespace quor::mail {

int ReadTemplate(const char *templatePath, const char *szTag, char *szSubject, int cbSubject, char *szBody, int cbBody,
                 PSLIBSZHASH *ppHash)
{
    HashOwner own;
    if (!ppHash) {
        own.hash = PshSLIBSzHashAlloc(512);
        if (!own.hash) {
            syslog(LOG_ERR, "%s (%d) Failed to alloc memory for hash.", QUOR_FILE, __LINE__);
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        ppHash = &own.hash;
    }
    // A file of this process's own, made by mkstemp: a name in /tmp that someone else
    // prepared is never followed.
    WorkFile work;
    std::snprintf(work.path, sizeof work.path, "/tmp/tempmail.%d.XXXXXX", static_cast<int>(getpid()));
    work.fd.reset(mkostemp(work.path, O_CLOEXEC));
    if (work.fd.get() < 0) {
        syslog(LOG_ERR, "%s (%d) Failed to open %s. (%s)", QUOR_FILE, __LINE__, work.path, strerror(errno));
        work.path[0] = '\0';
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    std::string subjectLine;
    if (CopySection(templatePath, szTag, work.fd.get(), subjectLine) != 1) {
        QUORMailSMTPErrorCallBack("Failed to found mail tag");
        syslog(LOG_ERR, "%s (%d) Failed to read mail tag [%s].", QUOR_FILE, __LINE__, szTag);
        return -1;
    }
    work.fd.close();
    if (AddStandardVars(ppHash) != 0 || Convert(work.path, *ppHash, subjectLine) != 0) {
        QUORMailSMTPErrorCallBack("Failed to convert mail content.");
        syslog(LOG_ERR, "%s (%d) Failed to convert mail.", QUOR_FILE, __LINE__);
        return -1;
    }
    if (Split(work.path, subjectLine, szSubject, cbSubject, szBody, cbBody) != 0) {
        syslog(LOG_ERR, "%s (%d) Failed to get subject and content from temp file.", QUOR_FILE, __LINE__);
        return -1;
    }
    return 0;
}

} // namespace quor::mail

extern "C" int QUORMailReadByTagAndConvert(const char *szLang, const char *szTag, char *szSubject, int cbSubject,
                                           char *szBody, int cbBody, PSLIBSZHASH *ppHash)
{
    if (!szLang || !szTag || !szSubject || cbSubject <= 0 || !szBody || cbBody <= 0) {
        syslog(LOG_ERR, "%s (%d) Bad parameter.", QUOR_FILE, __LINE__);
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // The language comes from a settings file and becomes part of a path: only a plain code
    // is taken.
    const char *lang = quor::mail::PlainLanguage(szLang) ? szLang : "enu";
    char templatePath[kTemplatePathMax + 1];
    std::snprintf(templatePath, sizeof templatePath, "%s%s/mails", QUOR_MAIL_TEMPLATE_DIR, lang);
    return quor::mail::ReadTemplate(templatePath, szTag, szSubject, cbSubject, szBody, cbBody, ppHash);
}
