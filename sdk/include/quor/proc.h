/* Running other programs without a shell, and signalling the system control daemon. */
#ifndef QUOR_PROC_H
#define QUOR_PROC_H

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_SYSD_PID_FILE "/var/run/quorsysd.pid"

/* Runs szPath with up to four arguments (the first NULL ends the list; szPath is argument
 * zero) in a detached child: new session, "/" as working directory, empty environment,
 * standard input, output and error on "/dev/null", no lock streams of the caller. Waits for
 * it and returns its exit status (0 to 255; 255 when the program cannot be started), or -1
 * with 0x2A00 when the child cannot be created, cannot be waited for or is ended by a signal. */
int SLIBProcExec(const char *szPath, const char *szArg1, const char *szArg2, const char *szArg3, const char *szArg4);

/* SLIBProcExec with a whole argument vector (NULL-terminated): argv[0] is the program, looked
 * up in the caller's PATH when it holds no "/". The same child and the same results. */
int SLIBProcExecArgv(const char *const argv[]);

/* The number at the start of a pid file ("%u\n"), 0 when there is none, -1 when szPath is
 * NULL or the file cannot be opened. */
int SLIBProcPidFileRead(const char *szPath);

/* Sends signal sig to the process named in "/var/run/quorsysd.pid". 0 when sent or when
 * there is no positive process id to send it to; -1 when sending fails. */
int QUORSysdSignal(int sig);

#ifdef __cplusplus
}
#endif
#endif
