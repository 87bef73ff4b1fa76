#pragma once

class QMainWindow;

namespace orvel {

// For measuring the start-up from outside: with ORVEL_QUIT_AFTER_FIRST_FRAME set in the
// environment, the first frame of the main window on screen once the start-up has finished (the
// book reopened, or the start centre offered) prints one line to the standard output, "frame"
// with the wall-clock milliseconds when `run_studio` began and when the frame was flushed, and
// ends the event loop. Without the variable nothing is watched.
void watch_first_frame(QMainWindow& window, long long started_ms);
// The start-up has finished: the next frame flushed is the one reported.
void first_frame_startup_finished();

}  // namespace orvel
