// Pieces shared by the mail operations.
#pragma once

#include <quor/hash.h>

#include <cstddef>
#include <string>

namespace quor::mail {

constexpr char kQuorInfo[] = "/etc/quorinfo.conf";
constexpr char kQuorInfoDefaults[] = "/etc.defaults/quorinfo.conf";
constexpr char kDefaultCompany[] = "Harborbox";

// The host name up to its first blank, dot or tab.
std::string ShortHostName();

// Adds the standard variables (%COMPANY_NAME%, %HOSTNAME%, %IP_ADDR%, %HTTP_URL%, %DATE%,
// %TIME%) to the hash. 0, or -1 when the hash cannot take them.
int AddStandardVars(PSLIBSZHASH *ppHash);

// A language code that may go into a template path: letters, digits, "_" and "-" only.
bool PlainLanguage(const char *lang);

// QUORMailReadByTagAndConvert on a template file given by path (arguments checked by the
// caller, except ppHash, which may be NULL).
int ReadTemplate(const char *templatePath, const char *tag, char *subject, int cbSubject, char *body, int cbBody,
                 PSLIBSZHASH *ppHash);

// Clears memory that held a secret, in a way the compiler keeps.
void Wipe(void *p, std::size_t n);

} // namespace quor::mail
