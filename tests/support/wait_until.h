// Waiting in a test for what another thread brings about: poll a condition against a bounded deadline.
#pragma once

#include <chrono>
#include <functional>

// Polls the condition until it holds or the limit passes; the result is the condition's last value.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));
