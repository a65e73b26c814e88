// The tests' precompiled headers are made as part of this otherwise empty source's target
// (tests/CMakeLists.txt); the tests reuse them.
