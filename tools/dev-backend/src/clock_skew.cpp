/*
 * Keeps the skew as atomic seconds so it can change while request threads read it. date_header
 * adds it to `now`.
 */
#include "clock_skew.h"

namespace qor::dev_backend {

void ClockSkew::set(std::chrono::seconds skew) { seconds_.store(skew.count()); }

std::chrono::seconds ClockSkew::get() const { return std::chrono::seconds{seconds_.load()}; }

std::string ClockSkew::date_header(TimePoint now) const { return http_date(now + get()); }

}  // namespace qor::dev_backend
