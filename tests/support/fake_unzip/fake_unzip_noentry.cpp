// A library that loads but lacks the unzip entry point.
extern "C" __attribute__((visibility("default"))) int Wiz_SingleEntryUnzipNot(void) { return 0; }
