/* Settings files: key/value files, line and section files, and plain-text file helpers.
 *
 * Key/value file: lines "key=value"; a line whose first byte is "#" or ";" is a comment. The
 * key is the first non-empty piece before an "=", the value the rest of the line; both are
 * trimmed (blanks, then one pair of enclosing double quotes). Section file: blocks of such
 * lines, each under a header "[name]"; the name ends at the first "]".
 *
 * Every operation that changes an existing file writes a temporary file beside it and renames
 * it over the file only when everything was written, synchronised and given the old owner,
 * group and mode; after any failure the file is as it was and no temporary file remains.
 * Callers take the named lock of the file (quor/lock.h) around changes of shared files. */
#ifndef QUOR_FILE_H
#define QUOR_FILE_H

#include <stdio.h>

#include <quor/hash.h>
#include <quor/list.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Line choice and match flags. OP_FIND_LAST is also the "take the last line" flag of
 * SLIBFileGetKeyValue. */
#define OP_FIND_LAST 0x1      /* use the last matching line instead of the first */
#define OP_MATCH_HEAD 0x2     /* the line begins with the text */
#define OP_MATCH_TAIL 0x4     /* the line ends with the text (before its line end) */
#define OP_ADD_AFTER 0x200    /* SLIBFileAddLine: after the line; without text: at the end */
#define OP_MATCH_NOCASE 0x400 /* compare the upper-cased forms */

/* Empties a file (mode "w"), flushed and synchronised; 0 when missing or not openable,
 * otherwise the result of closing it. */
int SLIBFileEmpty(const char *path);

/* --- Key/value files --- */

/* Reads the value of key into buf (size bytes). Returns the size the value needs
 * (length + 1); 0 with 0x2000 when the key is absent or has nothing after its "="; -1 on
 * error (0x0D00, 0x0900 open, 0x0A00 read, 0x0100 buf too small: buf then untouched).
 * buf NULL with size 0 only measures. flags: OP_FIND_LAST takes the last matching line. */
int SLIBFileGetKeyValue(const char *file, const char *key, char *buf, int size, int flags);

/* Sets key to value: the first line of the key is replaced (its key text and spacing kept),
 * later ones dropped; an absent key is appended; a missing file is created. format (NULL:
 * "%s=%s\n") receives key and value. Returns 1, or -1 (0x0D00, 0x0900, 0x2700, 0x0B00,
 * 0x2800). A key or value holding a line end is refused (0x0D00). */
int SLIBFileSetKeyValue(const char *file, const char *key, const char *value, const char *format);

/* Removes every line of key. Returns the number removed; 0 with 0x2000 (file untouched)
 * when there was none; -1 on error. */
int SLIBFileRemoveKey(const char *file, const char *key);

/* 1 when key's value equals expected ignoring ASCII case, 0 when not or on a read error
 * (logged), absentResult when the key is absent. */
int SLIBFileCheckKeyValue(const char *file, const char *key, const char *expected, int absentResult);

/* Reads many keys in one pass into *hash (allocated by the caller; it may be replaced).
 * wanted (or NULL/empty: every key) lists the keys to store, each from its first line, and
 * reading stops once all are found; without it a later line overwrites. separator is a set
 * of delimiter characters (callers pass "="). Returns the number of entries in *hash, or -1
 * (0x0D00, 0x0200, 0x0900, 0x0A00). */
int SLIBFileGetKeys(const char *file, PSLIBSZLIST wanted, PSLIBSZHASH *hash, const char *separator);

/* Rewrites many keys in one pass: the first line of each key in drop is deleted, the first
 * line of each key in values replaced by format(key, value); keys left in values are then
 * appended in slot order. Both hashes are consumed (keys removed as they are written).
 * A missing file is created with mode 0644, owned by the real user and group. Returns the
 * number of lines replaced or dropped plus keys appended, or -1. */
int SLIBFileSetKeys(const char *file, PSLIBSZHASH values, PSLIBSZHASH drop, const char *format);

/* The per-line step of SLIBFileSetKeys: 1 when line was dropped (key removed from drop) or
 * replaced by format(key, value) on out (key removed from values), 0 when the line is to be
 * copied unchanged, -1 on error. */
int SLIBILineKeyMoveHash2File(FILE *out, const char *line, PSLIBSZHASH values, PSLIBSZHASH drop, const char *format);

/* Whether the key part of line, trimmed, is key (0 for comment lines). The line is changed:
 * its first "=" becomes a terminator. 0 with 0x0D00 for NULL arguments. */
int SLIBFileLineKeyMatch(char *line, const char *key);

/* Writes key of "/etc/quorinfo.conf" as key="value" under the system settings lock (5 s).
 * 0, or -1. */
int QUORINFOSetKeyValue(const char *key, const char *value);

/* 0 when "guestsupport" of "/etc.defaults/quorinfo.conf" is "no", else 1; cached. */
int QUORGuestSupportGet(void);

/* --- Line files --- */

/* 1 when line matches text under flags, 0 otherwise; lines starting with "#" or ";" never
 * match. 0 with 0x0D00 for bad arguments. */
int SLIBFileLineMatch(const char *line, const char *text, int flags);

/* Copies the chosen matching line, without its "\n", into buf (cleared first). Returns
 * length + 1; 0 with 0x2000 when no line matches; -1 on error (0x0100 when it does not fit). */
int SLIBFileGetLine(const char *file, const char *text, char *buf, int size, int flags);

/* Inserts line before (OP_ADD_AFTER: after) the chosen line matching text; with text NULL at
 * the top (OP_ADD_AFTER: appended at the end); a missing file is created with the line.
 * Returns 1 when added, 0 with 0x2000 when no line matched, -1 on error. */
int SLIBFileAddLine(const char *file, const char *text, const char *line, int flags);

/* Replaces the chosen line matching text by line, or deletes it when line is NULL. Returns
 * 1, 0 with 0x2000 when no line matched, -1 on error; a missing file is created. */
int SLIBFileSetLine(const char *file, const char *text, const char *line, int flags);

/* Replaces every occurrence of oldText by newText, line by line, left to right. Returns the
 * number of replacements; 0 with 0x2000 (file untouched) when there was none; -1 on error. */
int SLIBFileReplaceSubStr(const char *file, const char *oldText, const char *newText);

/* --- Section files --- */

/* 1 when the len bytes of line form a section header ("[" first, "]" last but white space). */
int SLIBFileIsSectionLine(const char *line, int len);

/* 1 when the header names section name (the text between "[" and the first "]", exactly,
 * with only white space after that "]"), 0 when not, -1 with 0x0D00 for NULL arguments. */
int SLIBFileMatchSection(const char *line, int len, const char *name);

/* Reads the pairs of the first section named name into *hash (a later pair overwrites).
 * Returns the number of entries in *hash afterwards (a missing section is no error), or -1. */
int SLIBFileGetSection(const char *file, const char *name, PSLIBSZHASH *hash);

/* Appends section name with the pairs of hash to an existing file. Returns 1 when added, 0
 * when a section of that name exists (nothing written), -1 on failure (a failed append is cut
 * back, so the file keeps its old content). format (NULL: "%s=%s\n") must hold "%s", "=",
 * "%s" and "\n" in that order. */
int ErrSLIBFileAddSection(const char *file, const char *name, PSLIBSZHASH hash, const char *format);

/* Replaces section oldName by a section newName (NULL: the same name) holding the pairs of
 * hash; comment lines of the old body follow the new pairs. SLIBFileModifySection with flags 1. */
int ErrSLIBFileSetSection(const char *file, const char *oldName, const char *newName, PSLIBSZHASH hash,
                          const char *format);

/* Rewrites the file with every section named name replaced (flags bit 0x1: by newName and the
 * pairs of hash) or deleted (without it); comment lines of the old bodies stay. Returns 1 when
 * the section was found, 0 with 0x2000 (file untouched) when not, -1 on failure. */
int SLIBFileModifySection(const char *file, const char *name, const char *newName, PSLIBSZHASH hash, int flags,
                          const char *format);

/* Writes "[name]\n" (unless name is NULL) and each pair of hash (if any) with format, in slot
 * order. 0, or -1 (0x0D00 rejected format or a name or text holding a line end, 0x0B00). */
int SLIBSzHash2File(FILE *out, const char *name, PSLIBSZHASH hash, const char *format);

#ifdef __cplusplus
}
#endif
#endif
