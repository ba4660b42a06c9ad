#pragma once

#include <chrono>

namespace qor::client {

// The waits of the sign-in flows; tests shorten them, the app uses these values.
struct AccessTiming {
  // The readiness wait after enrolment: up to 40 checks 1.5 s apart (about a minute).
  int readinessAttempts = 40;
  std::chrono::milliseconds readinessInterval{1500};
  std::chrono::milliseconds loginPollInterval{1500};
  std::chrono::milliseconds keyWatcherPeriod{5000};
};

}  // namespace qor::client
