// What the server benchmarks share: the test servers' settings from the
// environment (scripts/with-servers.sh sets them), single-quoted shell
// words for the psql command lines, and one measurement run in a fresh
// process that reports its figures as key=value words.
#pragma once

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The value of a variable the run needs; the program stops when it is unset.
inline std::string Env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "%s: %s is not set; run it through scripts/with-servers.sh\n",
                     program_invocation_short_name, name);
        std::exit(2);
    }
    return v;
}

// Single quotes for a shell word.
inline std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs this program again as `self --child args...` and gives what it
// printed in `text`; false when it did not end with status 0.
inline bool RunChild(const char* self, const std::vector<std::string>& args, std::string& text) {
    text.clear();
    int fd[2];
    if (pipe(fd) != 0) return false;
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        std::vector<char*> argv{const_cast<char*>(self), const_cast<char*>("--child")};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(self, argv.data());
        _exit(127);
    }
    close(fd[1]);
    char buf[4096];
    ssize_t k;
    while ((k = read(fd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(k));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The key=value figures of every line of `text` that begins with time=
// (a later line's key replaces an earlier one's).
inline std::map<std::string, double> Figures(const std::string& text) {
    std::map<std::string, double> out;
    for (size_t at = text.rfind("time=", 0) == 0 ? 0 : text.find("\ntime="); at != std::string::npos;
         at = text.find("\ntime=", at)) {
        if (text[at] == '\n') ++at;
        std::string line = text.substr(at, text.find('\n', at) - at);
        size_t p = 0;
        while (p < line.size()) {
            size_t e = line.find(' ', p);
            if (e == std::string::npos) e = line.size();
            std::string kv = line.substr(p, e - p);
            size_t eq = kv.find('=');
            if (eq != std::string::npos) out[kv.substr(0, eq)] = std::atof(kv.c_str() + eq + 1);
            p = e + 1;
        }
    }
    return out;
}

// The median of the passes' figures (0 for none).
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The largest figure less the smallest (0 for none).
inline double Range(const std::vector<double>& v) {
    if (v.empty()) return 0;
    return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}

}  // namespace bench
