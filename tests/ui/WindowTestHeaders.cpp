// The unit that makes the window tests' precompiled header (WindowTestHeaders.h).
