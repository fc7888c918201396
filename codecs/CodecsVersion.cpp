// Keeps the codec library non-empty until the first codec arrives.
extern const char* const RastivaCodecsVersion = "0.1.0";
