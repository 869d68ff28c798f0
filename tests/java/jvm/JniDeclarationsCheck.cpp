// Compiles the native side against the header that javac generates from the Java class: a
// method whose argument types differ (a static method turned into an instance one, an extra
// argument) is a conflicting declaration here, and a status constant of the class that differs
// from the library's fails the build.
#include "api/JavaBindings.h"
#include "api/KLXQVApi.h"
#include "com_korlex_devicemanagement_quovalis_KLXQVApi.h"

#define KLXQV_JAVA_CONSTANT(name) com_korlex_devicemanagement_quovalis_KLXQVApi_##name

static_assert(KLXQV_JAVA_CONSTANT(KLXQV_OK) == static_cast<jint>(KLXQV_OK), "KLXQV_OK");
static_assert(KLXQV_JAVA_CONSTANT(KLXQV_INVALID_ARGUMENT) == static_cast<jint>(KLXQV_INVALID_ARGUMENT),
              "KLXQV_INVALID_ARGUMENT");
static_assert(KLXQV_JAVA_CONSTANT(KLXQV_REQUEST_REFUSED) == static_cast<jint>(KLXQV_REQUEST_REFUSED),
              "KLXQV_REQUEST_REFUSED");
static_assert(KLXQV_JAVA_CONSTANT(KLXQV_BUFFER_TOO_SMALL) == static_cast<jint>(KLXQV_BUFFER_TOO_SMALL),
              "KLXQV_BUFFER_TOO_SMALL");
static_assert(KLXQV_JAVA_CONSTANT(KLXQV_CONVERSION_FAILED) == static_cast<jint>(KLXQV_CONVERSION_FAILED),
              "KLXQV_CONVERSION_FAILED");
