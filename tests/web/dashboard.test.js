// The dashboard in headless Chromium against the real program on 127.0.0.1:8091. The suites run
// one after the other in this one process, since they share the program's fixed port.
'use strict';

require('./live-program');
require('./crafted-status');
require('./layout-dialogs');
require('./truthful-layout');
require('./arabic');
require('./warning-codes');
require('./partial-tables');
require('./arabic-log');
require('./forms');
require('./accessibility');
require('./places');
