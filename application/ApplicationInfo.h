/*
 * Holds fixed text constants compiled into the program; buildNumber and revision appear in the
 * start log line.
 */
#pragma once

// The build identity of the program.
namespace ApplicationInfo {
inline constexpr const char *organizationName = "Q7N";
inline constexpr const char *applicationName = "Orbicaster";
inline constexpr const char *version = "3.0.27";
inline constexpr const char *buildNumber = "7458";
inline constexpr const char *revision = "9e8c5f1e";
}
