#pragma once

// Installs the process-wide error hooks: raw dumps of failed HTTP requests stay off the
// screen and out of the log (the console gets their user-facing sentence); every other
// unhandled error goes to the start-up log. Installing twice leaves the same hooks.
void installDesktopApiErrorHandlers();
