// For tests run as root: takes away the permission checks' override (CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH) from this thread's effective set while it lives, so that the test meets
// file modes like any other user. Threads started meanwhile inherit the state.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstring>

class TWithoutDacOverride {
 public:
  TWithoutDacOverride() {
    if (::geteuid() != 0 || ::syscall(SYS_capget, &FHeader, FSaved) != 0) return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, FSaved, sizeof reduced);
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    FDropped = ::syscall(SYS_capset, &FHeader, reduced) == 0;
  }
  ~TWithoutDacOverride() {
    if (FDropped) ::syscall(SYS_capset, &FHeader, FSaved);
  }
  TWithoutDacOverride(const TWithoutDacOverride&) = delete;
  TWithoutDacOverride& operator=(const TWithoutDacOverride&) = delete;

 private:
  __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct FSaved[2]{};
  bool FDropped = false;
};
