// The host exception frame around every plug-in operation that calls the
// host, and the alerts that report a host exception.
//
// The host raises by calling the restore procedure of the innermost frame;
// restoreEnvironment throws, and the framed operation catches it, pops its
// frame and shows the exception alert.
#pragma once

#include <cstddef>
#include <cstdio>
#include <exception>

#include "host_calls.h"

// The frame buffer handed to the host.
struct HostFrameBuffer {
  int raised = 0;
};

// Thrown by restoreEnvironment; carries the frame the host raised into.
struct HostRaised {
  HostFrameBuffer* frame;
};

void restoreEnvironment(void* frameBuffer);

constexpr std::size_t kAlertMessageSize = 570;
constexpr std::size_t kAlertErrorTextSize = 512;

// Builds "ZarvoTavik Error\nException Raised in <operation>\n<error text>"
// into message (kAlertMessageSize bytes), cut to fit with its terminating
// zero. Returns the length.
std::size_t dovkFormatExceptionAlert(char* message, const char* operation, const char* errorText);

// The exception alert for the exception being handled (AcroView selector 5).
void dovkShowExceptionAlert(const char* operation);
// A plain host alert.
void dovkAlert(const char* text);

// Runs body inside a host exception frame named operation. On a host
// exception: pops the frame, runs onRaise (the operation's own clean-up),
// shows the exception alert and then secondAlert (when given), and returns
// failure. An exception of any other kind is reported on the standard error
// stream and also gives failure; nothing escapes to the host.
template <class R, class Body, class OnRaise>
R dovkFramed(const char* operation, R failure, const char* secondAlert, Body&& body, OnRaise&& onRaise) {
  R result = failure;
  HostFrameBuffer frame;
  hostCall<hostentry::PushExceptionFrame>(static_cast<void*>(&frame), &restoreEnvironment);
  try {
    result = body();
  } catch (const HostRaised&) {
    hostCall<hostentry::PopExceptionFrame>();
    onRaise();
    dovkShowExceptionAlert(operation);
    if (secondAlert) dovkAlert(secondAlert);
    return failure;
  } catch (const std::exception& e) {
    hostCall<hostentry::PopExceptionFrame>();
    std::fprintf(stderr, "ZarvoTavik: %s: %s\n", operation, e.what());
    return failure;
  }
  hostCall<hostentry::PopExceptionFrame>();
  return result;
}

template <class R, class Body>
R dovkFramed(const char* operation, R failure, const char* secondAlert, Body&& body) {
  return dovkFramed<R>(operation, failure, secondAlert, std::forward<Body>(body), [] {});
}
