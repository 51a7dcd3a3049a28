// Test helper: a scenario file for libdapbridge, named in DAPBRIDGE_SCENARIO
// while the object lives.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

class ScenarioFile {
public:
    explicit ScenarioFile(const std::string &text) {
        char name[] = "/tmp/dapbridge-scenario-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        std::ofstream(path_) << text;
        setenv("DAPBRIDGE_SCENARIO", path_.c_str(), 1);
    }
    ~ScenarioFile() {
        unsetenv("DAPBRIDGE_SCENARIO");
        std::remove(path_.c_str());
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};
