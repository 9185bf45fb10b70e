vela_test(NAME runtime_thread_stop_test SOURCES thread_stop_test.cc LABELS threads)
