// The upper half of the side panel: what can be edited about the current context, each change
// one batch of edit commands and so one undo step.

import { useMemo } from 'react';
import { getOwn } from '../document/ownMap';
import { displayedDocument } from './editorStore';
import type { PropertiesPanelProps } from './editorSlots';
import { AnchorSection } from './properties/AnchorSection';
import { ArtboardSection } from './properties/ArtboardSection';
import { ArtboardSequencesSection } from './properties/ArtboardSequencesSection';
import { DocumentNoteSection } from './properties/DocumentNoteSection';
import { GuideSection } from './properties/GuideSection';
import { GuideToolSection } from './properties/GuideToolSection';
import { PrintSection } from './properties/PrintSection';
import { runCommands } from './properties/runCommands';
import type { SectionProps } from './properties/sectionProps';
import { SelectionSection } from './properties/SelectionSection';
import { SequencesSection } from './properties/SequencesSection';
import { useStoreSelector } from './useStoreSelector';

export { runCommands, type RunCommands } from './properties/runCommands';

/** The properties panel: the guide tool, anchor editing, the selection, a guide, an artboard, or the document. */
export function PropertiesPanel({ store, onError, onExportSequence, onPreviewSequence }: PropertiesPanelProps) {
  const doc = useStoreSelector(store, displayedDocument);
  const selection = useStoreSelector(store, (state) => state.selection);
  const editing = useStoreSelector(store, (state) => state.editing);
  const tool = useStoreSelector(store, (state) => state.tool);
  const selectedGuide = useStoreSelector(store, (state) => state.selectedGuide);
  const selectedArtboard = useStoreSelector(store, (state) => state.selectedArtboard);
  const run = useMemo(() => runCommands(store, onError), [store, onError]);
  const props: SectionProps = { store, doc, run, onError };

  let content;
  if (tool === 'guide') {
    content = <GuideToolSection store={store} />;
  } else if (editing !== null) {
    content = <AnchorSection {...props} editing={editing} />;
  } else if (selection.length > 0) {
    // Rebuilt for every selection, so that a field left open never commits to another one.
    content = <SelectionSection key={JSON.stringify(selection)} {...props} selection={selection} />;
  } else {
    const guide = selectedGuide === null ? undefined : doc.guides?.find((g) => g.id === selectedGuide);
    const artboard = selectedArtboard === null ? undefined : getOwn(doc.artboards, selectedArtboard);
    if (guide) {
      content = <GuideSection key={guide.id} {...props} guide={guide} />;
    } else if (artboard) {
      content = (
        <>
          <ArtboardSection key={`artboard:${artboard.id}`} {...props} artboard={artboard} />
          <ArtboardSequencesSection key={`sequences:${artboard.id}`} {...props} artboard={artboard} />
          <PrintSection key={`print:${artboard.id}`} {...props} artboard={artboard} />
        </>
      );
    } else {
      content = (
        <>
          <DocumentNoteSection {...props} />
          <SequencesSection {...props} onPreviewSequence={onPreviewSequence} onExportSequence={onExportSequence} />
        </>
      );
    }
  }
  return <div className="properties-panel">{content}</div>;
}
