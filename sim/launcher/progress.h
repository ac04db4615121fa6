// The update progress file read the way the administration pages read it: under a shared
// lock, "%c:%d:" (stage letter, number), the rest ignored.
#pragma once

#include <string>

namespace quor::sim {

struct Progress {
    char stage = 0;
    int value = 0;
    bool operator==(const Progress &o) const { return stage == o.stage && value == o.value; }
};

// 1: read; 0: no file or no record yet; -1: the lock is held by the writer (try again).
int ReadProgress(const std::string &path, Progress *out);
// The same from an open descriptor of the file (-1: no file).
int ReadProgress(int fd, Progress *out);

const char *StageName(char stage);

// A one-line progress bar on a terminal.
class ProgressBar {
public:
    explicit ProgressBar(int fd) : fd_(fd) {}
    void Show(const Progress &p);
    void Finish();

private:
    int fd_;
    bool shown_ = false;
};

} // namespace quor::sim
