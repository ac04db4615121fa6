/* Password hashes for Windows file sharing, the reversible string scrambler, and the local
 * date and time. */
#ifndef QUOR_ENCODING_H
#define QUOR_ENCODING_H

#ifdef __cplusplus
extern "C" {
#endif

/* Both hashes write 16 bytes; an output of fewer than 16 bytes fails with 0x0100. */
#define QUOR_SMB_HASH_SIZE 16

/* LAN Manager hash of the password upper-cased and converted to the configured code page. */
int SLIBEncodingSmbLmHash(const char *szPasswd, unsigned char *pOut, int cbOut);
/* NT hash: MD4 of the password as 16-bit little-endian units (at most 127). Characters
 * beyond 16 bits make it fail. */
int SLIBEncodingSmbMd4Hash(const char *szPasswd, unsigned char *pOut, int cbOut);

/* Scrambles strlen(szIn) bytes into pOut (cleared to cbOut bytes first; strlen(szIn) must be
 * below cbOut). The result is bytes, not text, and may hold zeros. Scrambling is its own
 * inverse: QUORStrCryptBuf over the scrambled bytes restores the input. */
int QUORStrCrypt(const char *szIn, char *pOut, int cbOut);
/* The same transformation over cbIn bytes, zeros included, for reading a value back. */
int QUORStrCryptBuf(const void *pIn, int cbIn, void *pOut, int cbOut);

/* Year (four digits), month 1-12, day, hour, minute, second of the local time. */
int SLIBTimeDateGet(int rgTime[6]);

#ifdef __cplusplus
}
#endif
#endif
