/*
 * Turns a host exception into a C++ throw and builds and shows the alerts that report it.
 * restoreEnvironment is the restore procedure that dovkFramed registers with each frame, and
 * dovkShowExceptionAlert reads the current exception's code and text from the host.
 */
#include "host_frame.h"

#include <cstring>

void restoreEnvironment(void* frameBuffer) {
  auto* frame = static_cast<HostFrameBuffer*>(frameBuffer);
  frame->raised = 1;
  throw HostRaised{frame};
}

std::size_t dovkFormatExceptionAlert(char* message, const char* operation, const char* errorText) {
  std::size_t length = 0;
  auto append = [&](const char* text) {
    if (!text) return;
    std::size_t n = std::strlen(text);
    // The room left is kAlertMessageSize - 1 - length, so the final zero always fits. Once the
    // buffer is full, later parts add nothing.
    if (n > kAlertMessageSize - 1 - length) n = kAlertMessageSize - 1 - length;
    std::memcpy(message + length, text, n);
    length += n;
  };
  append("ZarvoTavik Error\nException Raised in ");
  append(operation);
  append("\n");
  append(errorText);
  message[length] = '\0';
  return length;
}

void dovkShowExceptionAlert(const char* operation) {
  char message[kAlertMessageSize] = {};
  char errorText[kAlertErrorTextSize] = {};
  std::int32_t code = hostCall<hostentry::ExceptionErrorCode>();
  hostCall<hostentry::ErrorText>(code, errorText, static_cast<std::int32_t>(sizeof errorText));
  errorText[sizeof errorText - 1] = '\0';
  dovkFormatExceptionAlert(message, operation, errorText);
  hostCall<hostentry::AlertNote>(static_cast<const char*>(message));
}

void dovkAlert(const char* text) { hostCall<hostentry::AlertNote>(text); }
