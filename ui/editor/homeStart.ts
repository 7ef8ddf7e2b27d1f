// Imported first by the entry: the first home list is asked for while the rest of the interface
// is still being evaluated.

import { startFirstCards } from './homeCards';

startFirstCards();
