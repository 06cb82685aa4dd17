// The device sheet reader's worker (bundled into public/vendor/excel-worker.js): one request,
// one reply. The page makes a new worker for every read and stops it after the reply.
import { read, utils } from '@e965/xlsx';

import { answerRequest } from '../../public/rental/import-model.js';

const XLSX = { read, utils };

self.onmessage = (event) => {
  self.postMessage(answerRequest(XLSX, event.data));
};
