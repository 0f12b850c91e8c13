// The walks of plugin_calls.test.mjs in a worker_threads Worker first, with
// the fixture's kept work started on the main thread, then on the main
// thread: the even entries of the fixture table (plugin_calls_worker_odd.test.mjs
// has the others).
import { walkTests } from './plugin_walks.mjs';

walkTests(['worker'], 0, 2);
