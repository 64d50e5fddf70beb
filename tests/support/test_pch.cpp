// Only the precompiled header (test_pch.h) is built from this target.
