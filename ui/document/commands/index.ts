// Loads every edit-command implementation; each module registers its commands
// with the apply pipeline when it is imported.

import './artboardCommands';
import './guideCommands';
import './sequenceCommands';
import './nodeCommands';
import './copyCommands';
import './orderCommands';
import './groupCommands';
import './arrangeCommands';
import './distortCommands';
import './booleanCommands';
