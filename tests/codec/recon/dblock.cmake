# The loop filter: kernels against a model of 8.7.2.3-8.7.2.4, boundary
# strength cases, whole pictures against a model of 8.7, the row pipeline.
vela_test(NAME recon_dblock_kernels_test SOURCES dblock_kernels_test.cc)
vela_test(NAME recon_dblock_bs_test SOURCES dblock_bs_test.cc)
vela_test(NAME recon_dblock_picture_test SOURCES dblock_picture_test.cc)
vela_test(NAME recon_dblock_pipeline_test SOURCES dblock_pipeline_test.cc LABELS threads)
