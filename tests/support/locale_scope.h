// Switching the process locale in a test. The test command generates
// en_US.UTF-8 and de_DE.UTF-8, so a missing locale is a failure, not a skip.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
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
