// Karaoke mixer library (being built).
