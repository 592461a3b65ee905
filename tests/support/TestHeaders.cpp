// The unit that makes the tests' precompiled header (TestHeaders.h).
