// test_region.h - a simulated system of its own for a test: the stand-in
// reset and a shared region under a name no other test uses, the library
// loaded and unloaded on it as a process would, and at the end the region
// removed and the stand-in reset again.
#ifndef ZEVR_TESTS_TEST_REGION_H
#define ZEVR_TESTS_TEST_REGION_H

#include <unistd.h>

#include <atomic>
#include <string>

#include "core/process_attach.h"
#include "standin/stand_in.h"

namespace zevr_test {

// The module handle the tests load the library as.
constexpr zevr::platform::Handle kTestModule = 0x400000;

// A region name of this process that no other test uses.
inline std::string unique_region_name(const char* purpose) {
    static std::atomic<int> counter{0};
    return std::string("/zevr-test-") + purpose + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

// The library is not loaded at first, so that a test can set the version or
// a fault for the load itself.
class TestRegion {
public:
    explicit TestRegion(std::string name) : name_(std::move(name)) {
        zevr::standin::reset();
        zevr::standin::use_shared_name(name_.c_str());
    }
    ~TestRegion() {
        if (attached_) detach();
        zevr::standin::remove_shared_objects(name_.c_str());
        zevr::standin::use_shared_name(nullptr);
        zevr::standin::reset();
    }
    TestRegion(const TestRegion&) = delete;
    TestRegion& operator=(const TestRegion&) = delete;

    void attach() {
        zevr::core::process_attach(kTestModule);
        attached_ = true;
    }
    void detach() {
        zevr::core::process_detach();
        attached_ = false;
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool attached_ = false;
};

}  // namespace zevr_test

#endif
