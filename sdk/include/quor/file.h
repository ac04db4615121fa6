/* Settings files: key/value files, line and section files, and plain-text file helpers. */
#ifndef QUOR_FILE_H
#define QUOR_FILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Empties a file (mode "w"), flushed and synchronised; 0 when missing or not openable. */
int SLIBFileEmpty(const char *path);

#ifdef __cplusplus
}
#endif
#endif
