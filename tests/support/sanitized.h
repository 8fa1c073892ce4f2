// Whether the tests are built with AddressSanitizer, whose run-time needs
// memory and handles of its own that a tight process limit leaves it short of.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define DOT_MEND_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DOT_MEND_SANITIZED
#endif
#endif

#ifdef DOT_MEND_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
