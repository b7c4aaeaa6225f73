// Placeholder entry of the application logic.
extern "C" __attribute__((visibility("default"))) int mavu_app_placeholder() { return 0; }
