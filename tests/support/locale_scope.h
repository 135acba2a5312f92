// Switching the process locale in a test. The test command generates
// en_US.UTF-8 and de_DE.UTF-8, so a missing locale is a failure, not a skip.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace testsupport {

// Switches the process locale for the life of the object.
class LocaleScope {
public:
    explicit LocaleScope(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

// Sets the locale the way the program's main() does, for the life of the
// object: the environment names it (LC_ALL) and setlocale(LC_ALL, "") takes
// it from there, as psqlODBC also does when it loads. The environment and
// the locale are put back at the end.
class ProgramLocaleScope {
public:
    explicit ProgramLocaleScope(const char* name) : saved_(std::setlocale(LC_ALL, nullptr)) {
        if (const char* e = std::getenv("LC_ALL")) {
            hadEnv_ = true;
            savedEnv_ = e;
        }
        ::setenv("LC_ALL", name, 1);
        const char* got = std::setlocale(LC_ALL, "");
        ok_ = got != nullptr && std::string(got) == name;
    }
    ~ProgramLocaleScope() {
        if (hadEnv_)
            ::setenv("LC_ALL", savedEnv_.c_str(), 1);
        else
            ::unsetenv("LC_ALL");
        std::setlocale(LC_ALL, saved_.c_str());
    }
    ProgramLocaleScope(const ProgramLocaleScope&) = delete;
    ProgramLocaleScope& operator=(const ProgramLocaleScope&) = delete;
    bool ok() const { return ok_; }

private:
    std::string saved_;
    std::string savedEnv_;
    bool hadEnv_ = false;
    bool ok_ = false;
};

// A test fixture that runs in en_US.UTF-8.
class EnUsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "");
        ASSERT_NE(std::setlocale(LC_ALL, "en_US.UTF-8"), nullptr) << "locale en_US.UTF-8 missing";
    }
    void TearDown() override { std::setlocale(LC_ALL, ""); }
};

}  // namespace testsupport

#define USE_LOCALE(name)                                          \
    ::testsupport::LocaleScope localeScope_(name);                \
    ASSERT_TRUE(localeScope_.ok()) << "locale " << name << " missing"

#define USE_PROGRAM_LOCALE(name)                                      \
    ::testsupport::ProgramLocaleScope programLocaleScope_(name);      \
    ASSERT_TRUE(programLocaleScope_.ok()) << "locale " << name << " missing"
