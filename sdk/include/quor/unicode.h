/* Unicode helpers over ICU: upper-casing, case-insensitive comparison, character counting,
 * legacy code pages and the language setting that selects them. */
#ifndef QUOR_UNICODE_H
#define QUOR_UNICODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ICU's own handle types, declared here so that callers need no ICU headers. */
typedef struct UConverter UConverter;
typedef struct UCollator UCollator;

/* Code page numbers (0 to 33) of the converter table; a Mac page is the Windows page + 16. */
#define QUOR_CP_UTF8 0
#define QUOR_CP_UTF16 1
#define QUOR_CP_COUNT 34

/* Kinds of code page asked of the language setting. */
#define QUOR_CP_KIND_WIN 1   /* Windows code page */
#define QUOR_CP_KIND_OEM 2   /* second (DOS) code page of the language */
#define QUOR_CP_KIND_MAC 3   /* Mac code page */
#define QUOR_CP_KIND_MEDIA 4 /* Windows code page of the media service setting */

/* Output rule of the UTF-8 producers: the result is copied with its terminator when it is
 * shorter than cbOut, otherwise the output is emptied; the length is returned either way,
 * and cbOut 0 only measures. */
int SLIBUnicodeUTF8StrUpper(const char *szIn, char *szOut, int cbOut);
int SLIBUnicodeStrUTF8ToCP(int codePage, const char *szIn, char *szOut, int cbOut);

/* *ppOut is a malloc'd buffer of cchOut units; it is reallocated when the result needs more. */
int SLIBUnicodeUTF16StrUpper(const uint16_t *pIn, uint16_t **ppOut, int cchOut);

/* -1, 0 or 1 in root-locale collation order of the upper-cased texts; -2 on error. */
int SLIBUnicodeUTF8StrCaseCmp(const char *szA, const char *szB);
int SLIBUnicodeUTF8StrCountChar(const char *szIn);

/* Cached for the life of the process; never close them. */
UConverter *SLIBUnicodeOpenConvertor(int codePage);
UCollator *SLIBUnicodeOpenCollator(void);

int SLIBUnicodeGetLocale(const char *szLang, const char **pszLocale);
int SLIBUnicodeCodepageValueParse(int kind, const char *szLang);
int QUORConfCodePageGet(int kind, int *pCodePage);

#ifdef __cplusplus
}
#endif
#endif
