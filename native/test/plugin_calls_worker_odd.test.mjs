// The walks in a worker first (plugin_calls_worker.test.mjs) of the odd
// entries of the fixture table.
import { walkTests } from './plugin_walks.mjs';

walkTests(['worker'], 1, 2);
