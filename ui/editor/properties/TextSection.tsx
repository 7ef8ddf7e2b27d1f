import { useEffect, useState } from 'react';
import type { NodeProps } from '../../document/commandSchema';
import type { TextNode } from '../../document/model';
import { ensureFonts, fontFamilyList, nearestWeight, type FontFamilyEntry } from '../../render/fonts';
import { outlineSelection } from '../convertActions';
import { ColorField, NumberField } from '../fields';
import { TEXT_ALIGN_OPTIONS, TEXT_SIZING_OPTIONS } from './propertyOptions';
import type { SectionProps } from './sectionProps';

/** The families offered for a node: the installed ones, the node's own first when it is not among them. */
export function familyOptions(fonts: readonly FontFamilyEntry[], family: string): { family: string; label: string }[] {
  const listed = fonts.map((entry) => ({ family: entry.family, label: entry.otherNames[0] ?? entry.family }));
  return fonts.some((entry) => entry.family === family) ? listed : [{ family, label: family }, ...listed];
}

/** The weights offered for a node: its family's from the list (its own weight kept), else only its own. */
export function weightOptions(fonts: readonly FontFamilyEntry[], family: string, weight: number): number[] {
  const weights = fonts.find((entry) => entry.family === family)?.weights ?? [];
  return weights.includes(weight) ? weights : [...weights, weight].sort((a, b) => a - b);
}

/** The text section of one text node: font, size, spacing, alignment, sizing, colour and outlining. */
export function TextSection({ store, run, onError, node }: SectionProps & { node: TextNode }) {
  const [fonts, setFonts] = useState<FontFamilyEntry[]>([]);
  useEffect(() => {
    let live = true;
    void fontFamilyList().then((list) => {
      if (live) setFonts(list);
    });
    return () => {
      live = false;
    };
  }, []);

  const update = (props: NodeProps) => run([{ type: 'updateNode', id: node.id, props }]);
  const setFont = async (fontFamily: string, fontWeight: number) => {
    const notices = await ensureFonts([{ family: fontFamily, weight: fontWeight }]);
    if (notices.length > 0) onError(notices.join('\n'));
    update({ fontFamily, fontWeight });
  };
  const chooseFamily = (family: string) => {
    const weights = fonts.find((entry) => entry.family === family)?.weights ?? [];
    void setFont(family, nearestWeight(weights, node.fontWeight));
  };

  return (
    <section className="panel-section">
      <h3 className="panel-title">文字</h3>
      <label className="field">
        <span className="field-label">フォント</span>
        <select className="field-input" aria-label="フォント" value={node.fontFamily} onChange={(event) => chooseFamily(event.target.value)}>
          {familyOptions(fonts, node.fontFamily).map((option) => (
            <option key={option.family} value={option.family}>
              {option.label}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span className="field-label">太さ</span>
        <select
          className="field-input"
          aria-label="太さ"
          value={node.fontWeight}
          onChange={(event) => void setFont(node.fontFamily, Number(event.target.value))}
        >
          {weightOptions(fonts, node.fontFamily, node.fontWeight).map((weight) => (
            <option key={weight} value={weight}>
              {weight}
            </option>
          ))}
        </select>
      </label>
      <div className="field-grid">
        <NumberField label="大きさ" min={0.1} value={node.fontSize} onCommit={(fontSize) => update({ fontSize })} />
        <NumberField label="行送り" suffix="倍" min={0.1} value={node.lineHeight} onCommit={(lineHeight) => update({ lineHeight })} />
        <NumberField label="字間" value={node.letterSpacing} onCommit={(letterSpacing) => update({ letterSpacing })} />
      </div>
      <div className="segmented">
        {TEXT_ALIGN_OPTIONS.map((option) => (
          <button key={option.value} type="button" className={option.value === node.align ? 'active' : undefined} onClick={() => update({ align: option.value })}>
            {option.label}
          </button>
        ))}
      </div>
      <div className="segmented">
        {TEXT_SIZING_OPTIONS.map((option) => (
          <button
            key={option.value}
            type="button"
            title={option.title}
            className={option.value === node.sizing ? 'active' : undefined}
            onClick={() => update({ sizing: option.value })}
          >
            {option.label}
          </button>
        ))}
      </div>
      <ColorField
        label="色"
        value={node.fill}
        onChange={(fill) => {
          if (fill !== null) update({ fill });
        }}
      />
      <div className="button-row">
        <button
          type="button"
          className="text-button small"
          title="文字をパスにする（Ctrl+Shift+O）。打ち直せなくなる"
          onClick={() => {
            void outlineSelection(store).then((text) => {
              if (text !== null) onError(text);
            });
          }}
        >
          アウトライン化
        </button>
      </div>
      <p className="panel-hint">中身はキャンバスで文字をダブルクリックして打ち直す。字間は 1/1000 em</p>
    </section>
  );
}
