# A test that fails with MESSAGE (-DMESSAGE=...): stands in for tests that could not be built.
message(FATAL_ERROR "${MESSAGE}")
