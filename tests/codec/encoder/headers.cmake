vela_test(NAME enc_header_build_test SOURCES header_build_test.cc)
    vela_test(NAME enc_header_write_test SOURCES header_write_test.cc)
        vela_test(NAME enc_header_writeback_test SOURCES header_writeback_test.cc LABELS peer)
            vela_test(NAME enc_header_trace_test SOURCES header_trace_test.cc LABELS peer)
