vela_test(NAME core_shown_store_test SOURCES shown_store_test.cc LABELS threads)
