// The demo run's stories beyond the strip's caption cards, seeded by the demo
// program only (the suites keep the smaller demo account).
#pragma once

class MavuTestGateway;

// Алексей's stories (a filtered photo with text, emoji, mention and link
// layers; a video with music and its sticker; a poll card), the account's
// current photo story with viewers and their reactions, and fourteen expired
// own stories, so that the archive has a second page. Spawns GStreamer for
// the pictures and the clip; serves the music after seedMusicDemoLibrary.
void seedStoryShowcase(MavuTestGateway& gateway);
