/* String utilities: trimming, splitting into lists, joining, replacing and colon escaping. */
#ifndef QUOR_STR_H
#define QUOR_STR_H

#include <quor/list.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Trims blanks (space, tab, CR, LF) and then one pair of enclosing double quotes. szOut NULL
 * or equal to szValue trims in place. Returns the result's length. */
int SLIBStrTrimSpace(char *szValue, char *szOut);

/* strsep that passes over empty tokens. */
char *SzSLIBStrTokNext(char **ppszValue, const char *szDelim);

/* Split at any of the delimiters and push the pieces: SLIBStrSep keeps empty pieces,
 * SLIBStrTok skips them. Return the number of pieces pushed. */
int SLIBStrSep(const char *szValue, const char *szDelim, PSLIBSZLIST *ppList);
int SLIBStrTok(const char *szValue, const char *szDelim, PSLIBSZLIST *ppList);

/* Pushes the trimmed key and value of "key=value". */
int SLIBStrSepPair(const char *szValue, PSLIBSZLIST *ppList);

/* Joins the non-NULL items with szSep into *pszBuf, growing it (malloc) when needed. */
int SLIBStrJoin(const char *const *rgszItem, int nItem, const char *szSep, char **pszBuf, int *pcbBuf);

/* Replaces the first occurrence of szOld; 1 replaced, 0 absent (szOut untouched). szOut NULL
 * works in place. cbSize must hold the result whether or not szOld occurs. */
int SLIBStrReplace(char *szValue, const char *szOld, const char *szNew, char *szOut, int cbSize);

/* ':' <-> ";," and ';' <-> ";;", for free text inside colon-separated records. */
int SLIBStrEncodeColon(const char *szIn, char *szOut, int cbOut);
int SLIBStrDecodeColon(const char *szIn, char *szOut, int cbOut);

void SLIBStrFree(char *szValue);

#ifdef __cplusplus
}
#endif
#endif
