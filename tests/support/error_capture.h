// Puts a capturing sink in place of the real error boxes and exits for one test's lifetime. A
// fatal report unwinds out of the engine code as FatalExit, so no test can end the test process.
#pragma once

#include "runtime/core/error.h"
#include "support/files.h"

#include <string>
#include <vector>

struct FatalExit {
    int code;
};

class ErrorCapture final : public ErrorSink {
public:
    ErrorCapture() { previous_ = setErrorSink(this); }
    ~ErrorCapture() override { setErrorSink(previous_); }

    void showErrorBox(const char* caption, const char* text) override {
        boxes.push_back({caption ? caption : "", text ? text : ""});
    }
    void exitProgram(int code) override {
        exits.push_back(code);
        if (throwOnExit) throw FatalExit{code};
    }

    struct Box {
        std::string caption, text;
    };
    std::vector<Box> boxes;
    std::vector<int> exits;
    bool throwOnExit = true;

private:
    ErrorSink* previous_ = nullptr;
};
